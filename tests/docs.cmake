# Checks what the documents say of the targets against the targets'
# records, what they install against the records and cmake/packages.txt,
# and the version they name against the project's, so that a record or a
# package added, changed or removed fails here until the documents follow:
#   README.md       the downloads table, the table from `uname -m` and the
#                   one from %PROCESSOR_ARCHITECTURE% to a download, the
#                   `case` that picks a Linux download, the tables from
#                   `dpkg --print-architecture` to a .deb and from `uname -m`
#                   to an .rpm, its apt and dnf lines, each of which must
#                   install the package of the machine that its paragraph
#                   names ("the one for x86_64", or "the one for your
#                   machine" with apt's $(dpkg --print-architecture)), and
#                   its install line, which must install
#                   what the default workflow needs, the packages of the
#                   groups build and python, and nothing else
#   CONTRIBUTING.md the targets table, its own `case`, and its install
#                   lines, which must install what a release needs, built
#                   and tested (cmake -DPRINT=packages -P cmake/record.cmake),
#                   and nothing else, with a line that adds the foreign
#                   architectures it needs
#   doc/windows/README.txt, the zips' README: what each zip is for, the
#                   table from %PROCESSOR_ARCHITECTURE% to a zip, a row for
#                   each machine and zip, and that each zip it names is a
#                   record's
#   the records     each Linux record's hello_built_for, the text of
#                   CONTRIBUTING.md's targets table, opens with the name of
#                   the CPU that its -march or -mcpu builds for (which the
#                   release's <target>.shipped finds in the program)
#   all three       every hello-<version> and hello-static[_-]<version>
#                   they name, and every package URL's hello@<version> and
#                   hello-static@<version>, is this version
# An install line is a line `sudo apt-get install --no-install-recommends`
# and the lines it continues on. Each wrong, missing or extra row or
# package is named, all at once.
#   cmake -DSOURCE=dir -DVERSION=x.y.z -P docs.cmake
cmake_minimum_required(VERSION 3.25)
include(${SOURCE}/cmake/record.cmake)
include(${SOURCE}/cmake/json.cmake)

set(problems "")
macro(problem text)
    string(APPEND problems "\n  ${text}")
endmacro()

file(READ ${SOURCE}/README.md readme)
file(READ ${SOURCE}/CONTRIBUTING.md contributing)
set(windows_readme_name doc/windows/README.txt)
file(READ ${SOURCE}/${windows_readme_name} windows_readme)

# The rows of the table under the header line `header` in `text`, each a
# line, up to the first line that is no row.
function(table out text header document)
    string(FIND "${text}" "\n${header}\n" at)
    if(at EQUAL -1)
        set(${out} "" PARENT_SCOPE)
        set(missing_table "${document} has no table headed '${header}'" PARENT_SCOPE)
        return()
    endif()
    string(SUBSTRING "${text}" ${at} -1 text)
    string(REGEX MATCH "^\n[^\n]+\n\\|[-|]+\\|\n((\\|[^\n]*\n)*)" block "${text}")
    string(REGEX MATCHALL "[^\n]+" rows "${CMAKE_MATCH_1}")
    set(${out} "${rows}" PARENT_SCOPE)
    set(missing_table "" PARENT_SCOPE)
endfunction()

# A problem for each row of `expected` that `found` lacks or holds
# elsewhere, and each row of `found` that is not expected.
macro(compare what found expected)
    set(before "${problems}")
    set(found_rows "${found}")
    set(expected_rows "${expected}")
    if(missing_table)
        problem("${missing_table}")
    elseif(NOT found_rows STREQUAL expected_rows)
        foreach(row IN LISTS expected_rows)
            if(NOT row IN_LIST found_rows)
                problem("${what} lacks the row: ${row}")
            endif()
        endforeach()
        foreach(row IN LISTS found_rows)
            if(NOT row IN_LIST expected_rows)
                problem("${what} has a row that no record gives: ${row}")
            endif()
        endforeach()
        if(problems STREQUAL before)
            problem("${what} has its rows in another order than the records' names")
        endif()
    endif()
endmacro()

# `values` as `a`, `b`, `c`.
function(code_list out)
    set(values ${ARGN})
    list(TRANSFORM values PREPEND "`")
    list(TRANSFORM values APPEND "`")
    list(JOIN values ", " text)
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The systems that run a record's program on `machine` by emulation, from
# its hello_emulated; empty where it runs natively.
function(emulated_by out emulated machine)
    set(by "")
    if(emulated)
        string(JSON by ERROR_VARIABLE none GET "${emulated}" ${machine})
        if(none)
            set(by "")
        endif()
    endif()
    set(${out} "${by}" PARENT_SCOPE)
endfunction()

# A record's machines as README.md's tables give them: `a`, `b`, and an
# emulated one as `c` (emulated by <systems>).
function(machine_list out machines emulated)
    set(items "")
    foreach(machine IN LISTS machines)
        emulated_by(by "${emulated}" ${machine})
        set(item "`${machine}`")
        if(by)
            string(APPEND item " (emulated by ${by})")
        endif()
        list(APPEND items "${item}")
    endforeach()
    list(JOIN items ", " text)
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The CPU each baseline builds for, as a reader knows it: GCC's -march or
# -mcpu, and the name that a record's hello_built_for opens with, before a
# comma.
set(cpu_names
    "-march=armv8-a|ARMv8.0-A"
    "-march=armv5te|ARMv5TE"
    "-march=i686|i686"
    "-mcpu=power8|POWER8"
    "-march=rv64gc|RV64GC"
    "-march=z196|z196"
    "-march=x86-64|x86-64")

hello_record_names(names)
if(NOT names)
    message(FATAL_ERROR "no target records in ${HELLO_RECORDS}")
endif()
set(downloads "")
set(linux_machines "")
set(windows_machines "")
set(cases "")
set(targets "")
set(debs "")
set(debs_arches "")
set(rpms "")
set(windows_rows "")
set(windows_for "")
set(zips "")
foreach(name IN LISTS names)
    hello_record_read(${name} r_)
    # A package's file as apt and dnf name it: hello-static, revision 1.
    list(APPEND debs_arches ${r_deb})
    foreach(arch IN LISTS r_deb)
        list(APPEND debs "| `${arch}` | `hello-static_${VERSION}-1_${arch}.deb` |")
    endforeach()
    if(r_rpm)
        string(JSON count LENGTH "${r_rpm}")
        math(EXPR last "${count} - 1")
        foreach(at RANGE ${last})
            string(JSON arch MEMBER "${r_rpm}" ${at})
            hello_json_list(rpm_machines "${r_rpm}" ${arch})
            code_list(machines ${rpm_machines})
            list(APPEND rpms "| ${machines} | `hello-static-${VERSION}-1.${arch}.rpm` |")
            # The .rpm that dnf installs on each machine, by what `uname -m` says.
            foreach(machine IN LISTS rpm_machines)
                set(rpm_for_${machine} ${arch})
            endforeach()
        endforeach()
    endif()
    set(file hello-${VERSION}-${name}.${r_archive})
    list(APPEND downloads "| `${file}` | ${r_for} |")
    machine_list(machines "${r_machines}" "${r_emulated}")
    if(r_system STREQUAL "Windows")
        list(APPEND windows_machines "| ${machines} | `${file}` |")
        # The zips' README.txt: a sentence of what it is for, and a row of
        # its table for each machine, the machine's name in ten columns.
        list(APPEND zips ${file})
        list(APPEND windows_for "${file} is for ${r_for}.")
        foreach(machine IN LISTS r_machines)
            string(LENGTH "${machine}" width)
            math(EXPR pad "10 - ${width}")
            string(REPEAT " " ${pad} spaces)
            set(row "  ${machine}${spaces}${file}")
            emulated_by(by "${r_emulated}" ${machine})
            if(by)
                string(APPEND row ", emulated by ${by}")
            endif()
            list(APPEND windows_rows "${row}")
        endforeach()
        set(tested Wine)
        if(r_winearch)
            string(APPEND tested ", in a ${r_winearch} prefix")
        endif()
    else()
        set(baseline ${r_cpu_flags})
        list(FILTER baseline INCLUDE REGEX "^-m(arch|cpu)=")
        list(LENGTH baseline count)
        set(known "")
        foreach(pair IN LISTS cpu_names)
            string(REPLACE "|" ";" pair "${pair}")
            list(GET pair 0 flag)
            if(count EQUAL 1 AND flag STREQUAL baseline)
                list(GET pair 1 known)
            endif()
        endforeach()
        if(NOT count EQUAL 1)
            problem("${name}'s record gives [${r_cpu_flags}] as hello_cpu_flags, not one -march "
                    "or -mcpu")
        elseif(NOT known)
            problem("${name}'s record builds for ${baseline}, which this test does not know: give "
                    "its CPU's name in the test's table, and open hello_built_for with it")
        endif()
        string(FIND "${r_built_for}" "${known}," at)
        if(known AND NOT at EQUAL 0)
            problem("${name}'s record builds for ${baseline}, ${known}, but its hello_built_for "
                    "says: ${r_built_for}")
        endif()
        list(APPEND linux_machines "| ${machines} | `${file}` |")
        list(JOIN r_machines " | " pattern)
        list(APPEND cases "${pattern}) target=${name} ;;")
        if(r_qemu_cpu)
            set(tested "")
            foreach(cpu IN LISTS r_qemu_cpu r_also_cpus)
                list(APPEND tested "`qemu-${r_qemu} -cpu ${cpu}`")
            endforeach()
            list(JOIN tested ", " tested)
        else()
            set(tested "itself, on ${r_arch}; elsewhere `qemu-${r_qemu}`")
        endif()
    endif()
    list(APPEND targets "| `${name}` | `cmake/targets/${name}.cmake` | ${r_built_for} | ${tested} |")
endforeach()

# README.md: the downloads of the targets, less the source archive, in the
# order of their names.
table(rows "${readme}" "| file | for |" README.md)
list(FILTER rows INCLUDE REGEX "^\\| `hello-[^`]+-[^`]+\\.(tar\\.gz|zip)` \\|")
compare("README.md's downloads table" "${rows}" "${downloads}")
table(rows "${readme}" "| `uname -m` | download |" README.md)
compare("README.md's table from uname -m" "${rows}" "${linux_machines}")
table(rows "${readme}" "| `%PROCESSOR_ARCHITECTURE%` | download |" README.md)
compare("README.md's table from %PROCESSOR_ARCHITECTURE%" "${rows}" "${windows_machines}")
table(rows "${readme}" "| `dpkg --print-architecture` | package |" README.md)
compare("README.md's table from dpkg --print-architecture" "${rows}" "${debs}")
table(rows "${readme}" "| `uname -m` | package |" README.md)
compare("README.md's table from uname -m to a package" "${rows}" "${rpms}")
table(rows "${contributing}" "| target | record | built for | tested on |" CONTRIBUTING.md)
compare("CONTRIBUTING.md's targets table" "${rows}" "${targets}")

# README.md's apt and dnf lines, each alone in its block: the package file
# each names, as ./file, is the one for the machine that the paragraph
# above it names as "the one for <machine>": for apt a Debian
# architecture, or "your machine" with $(dpkg --print-architecture) in its
# name; for dnf what `uname -m` prints, whose .rpm the records give.
# Each block is matched up to its closing fence, so that the blank line
# after it opens the next one's paragraph.
string(REGEX MATCHALL "\n\n([^\n]+\n)+\n```sh\n(sudo )?(apt-get|dnf) install [^\n]*\n```"
       blocks "${readme}")
set(tools_found "")
foreach(block IN LISTS blocks)
    string(REGEX MATCH "^\n\n(.*)\n\n```sh\n([^\n]*)\n```$" ignored "${block}")
    set(paragraph "${CMAKE_MATCH_1}")
    set(line "${CMAKE_MATCH_2}")
    string(REPLACE "\n" " " paragraph "${paragraph}")
    # A word, with what a $(...) in it holds.
    string(REGEX MATCHALL "\\./([^ $]|\\$\\([^)]*\\))+" named "${line}")
    string(REGEX MATCH "the one for (your machine|[^ :,.]+)" stated "${paragraph}")
    set(stated "${CMAKE_MATCH_1}")
    string(REGEX MATCH "(apt-get|dnf) install" tool "${line}")
    list(APPEND tools_found ${CMAKE_MATCH_1})
    list(LENGTH named count)
    if(NOT count EQUAL 1)
        problem("README.md's line '${line}' names [${named}], not one ./ package file")
        continue()
    elseif(NOT stated)
        problem("README.md's line '${line}' follows no paragraph that names the one for a "
                "machine: ${paragraph}")
        continue()
    endif()
    if(line MATCHES " apt-get install ")
        if(stated STREQUAL "your machine")
            set(arch "$(dpkg --print-architecture)")
        elseif(stated IN_LIST debs_arches)
            set(arch ${stated})
        else()
            problem("README.md's apt line '${line}' is for ${stated}, which no record's .deb is")
            continue()
        endif()
        set(want ./hello-static_${VERSION}-1_${arch}.deb)
    else()
        if(NOT DEFINED rpm_for_${stated})
            problem("README.md's dnf line '${line}' is for ${stated}, which no record's .rpm is for")
            continue()
        endif()
        set(want ./hello-static-${VERSION}-1.${rpm_for_${stated}}.rpm)
    endif()
    if(NOT named STREQUAL want)
        problem("README.md's line '${line}', for ${stated}, installs ${named}, not ${want}")
    endif()
endforeach()
foreach(tool apt-get dnf)
    if(NOT tool IN_LIST tools_found)
        problem("README.md has no block of its own, after a paragraph, that installs a package "
                "with ${tool}")
    endif()
endforeach()

# The zips' README.txt: each zip's sentence, its words wrapped anywhere;
# its table's rows, a machine and a zip each, in any order; and no zip that
# no record makes.
string(REGEX REPLACE "[ \n]+" " " words "${windows_readme}")
foreach(sentence IN LISTS windows_for)
    string(FIND "${words}" "${sentence}" at)
    if(at EQUAL -1)
        problem("${windows_readme_name} lacks the sentence: ${sentence}")
    endif()
endforeach()
string(REGEX MATCHALL "\n  [^ \n]+ +hello-[^ \n]+\\.zip[^\n]*" rows "${windows_readme}")
list(TRANSFORM rows REPLACE "^\n" "")
list(SORT rows)
list(SORT windows_rows)
set(missing_table "")
if(NOT rows)
    set(missing_table "${windows_readme_name} has no table from %PROCESSOR_ARCHITECTURE% to a zip")
endif()
compare("${windows_readme_name}'s table from %PROCESSOR_ARCHITECTURE%" "${rows}" "${windows_rows}")
string(REGEX MATCHALL "hello-[0-9]+\\.[0-9]+\\.[0-9]+-[^ \n,]+\\.zip" named "${windows_readme}")
list(REMOVE_DUPLICATES named)
foreach(file IN LISTS named)
    if(NOT file IN_LIST zips)
        problem("${windows_readme_name} names ${file}, which no record makes")
    endif()
endforeach()

# Every `case` that picks a download: one branch for each Linux target.
foreach(document README.md CONTRIBUTING.md)
    file(READ ${SOURCE}/${document} text)
    set(missing_table "")
    set(blocks 0)
    while(TRUE)
        string(FIND "${text}" "\ncase $(uname -m) in\n" at)
        if(at EQUAL -1)
            break()
        endif()
        string(SUBSTRING "${text}" ${at} -1 text)
        string(FIND "${text}" "\nesac" end)
        string(SUBSTRING "${text}" 0 ${end} block)
        string(SUBSTRING "${text}" ${end} -1 text)
        string(REGEX MATCHALL "[^ (\n][^()\n]*\\) target=[^ ;]+ ;;" found "${block}")
        compare("${document}'s case $(uname -m)" "${found}" "${cases}")
        math(EXPR blocks "${blocks} + 1")
    endwhile()
    if(blocks EQUAL 0)
        problem("${document} has no case $(uname -m) ... esac that picks a download")
    endif()
endforeach()

# The packages that the install lines of `text` name, in their order, each
# once, and in <out>_twice those named more than once.
function(install_lines out text)
    string(REPLACE "\\\n" " " joined "${text}")
    string(REGEX MATCHALL "(^|\n)sudo apt-get install --no-install-recommends [^\n]*" lines "${joined}")
    set(named "")
    set(twice "")
    foreach(line IN LISTS lines)
        string(REGEX REPLACE "^\n?sudo apt-get install" "" line "${line}")
        string(REGEX MATCHALL "[^ ]+" words "${line}")
        list(FILTER words EXCLUDE REGEX "^-")
        foreach(word IN LISTS words)
            if(word IN_LIST named)
                list(APPEND twice ${word})
            endif()
            list(APPEND named ${word})
        endforeach()
    endforeach()
    list(REMOVE_DUPLICATES named)
    list(REMOVE_DUPLICATES twice)
    set(${out} ${named} PARENT_SCOPE)
    set(${out}_twice ${twice} PARENT_SCOPE)
endfunction()

# Where cmake/packages.txt, but its group ci, or the records name
# `package`, in words.
function(named_by out package)
    foreach(group IN LISTS list_groups)
        if(NOT group STREQUAL "ci" AND package IN_LIST list_group_${group})
            set(${out} "cmake/packages.txt's group ${group}" PARENT_SCOPE)
            return()
        endif()
    endforeach()
    set(${out} "a target's record" PARENT_SCOPE)
endfunction()

# A problem for each package of `expected`, which `from` gives, that the
# install lines of `document` lack, each they name that is not expected,
# and each they name twice.
macro(compare_install document expected from)
    file(READ ${SOURCE}/${document} text)
    install_lines(found "${text}")
    set(expected_packages ${expected})
    if(NOT found)
        problem("${document} has no install lines (sudo apt-get install --no-install-recommends ...)")
    endif()
    foreach(package IN LISTS expected_packages)
        if(NOT package IN_LIST found)
            named_by(by ${package})
            problem("${document}'s install lines lack ${package}, which ${by} names")
        endif()
    endforeach()
    foreach(package IN LISTS found)
        if(NOT package IN_LIST expected_packages)
            problem("${document}'s install lines name ${package}, which is not in ${from}")
        endif()
    endforeach()
    foreach(package IN LISTS found_twice)
        problem("${document}'s install lines name ${package} more than once")
    endforeach()
endmacro()

# README.md's install line: what the default workflow needs. CONTRIBUTING.md's
# install lines: what a release needs, built and tested, the records'
# packages among them, and a line that adds each foreign architecture
# they need.
hello_package_list_read(list_)
set(default_packages "")
foreach(group build python)
    if(NOT group IN_LIST list_groups)
        message(FATAL_ERROR "cmake/packages.txt has no group ${group}, which README.md's install "
                            "line installs")
    endif()
    list(APPEND default_packages ${list_group_${group}})
endforeach()
compare_install(README.md "${default_packages}" "cmake/packages.txt's groups build and python")
hello_needed_packages(release_packages)
compare_install(CONTRIBUTING.md "${release_packages}"
                "the records or in a group of cmake/packages.txt but ci, CI's own")
hello_package_architectures(architectures "${release_packages}")
list(JOIN architectures " " architectures)
set(line "for arch in ${architectures}; do sudo dpkg --add-architecture $arch; done")
string(FIND "${contributing}" "\n${line}\n" at)
if(at EQUAL -1)
    problem("CONTRIBUTING.md lacks the line: ${line}")
endif()

# The version, wherever a file name of a release or a package URL holds it,
# an image's tag (hello:<version>) or winget's folder (hello\<version>), or
# the zips' README.txt names it in its title.
string(REGEX MATCH "^hello ([^ \n]+) for Windows\n" title "${windows_readme}")
if(NOT CMAKE_MATCH_1 STREQUAL VERSION)
    problem("${windows_readme_name}'s title is not 'hello ${VERSION} for Windows'")
endif()
foreach(document README.md CONTRIBUTING.md ${windows_readme_name})
    file(READ ${SOURCE}/${document} text)
    string(REGEX MATCHALL "hello(-static[-_@]|-|@|:|\\\\)[0-9]+\\.[0-9]+\\.[0-9]+" named "${text}")
    list(REMOVE_DUPLICATES named)
    list(REMOVE_ITEM named hello-${VERSION} hello-static_${VERSION} hello-static-${VERSION}
         hello@${VERSION} hello-static@${VERSION} hello:${VERSION} "hello\\${VERSION}")
    foreach(other IN LISTS named)
        string(REPLACE "\\" "\\\\" other "${other}") # as the message's text takes it
        problem("${document} names ${other}, not version ${VERSION}")
    endforeach()
endforeach()

if(problems)
    message(FATAL_ERROR "the documents do not say what the records under cmake/targets/ and "
                        "cmake/packages.txt do:${problems}")
endif()
list(LENGTH names count)
message(STATUS "README.md, CONTRIBUTING.md and ${windows_readme_name} say what the ${count} "
               "records and cmake/packages.txt do, of ${VERSION}")
