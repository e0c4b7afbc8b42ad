# Bills of materials, CycloneDX 1.5 JSON: of a release, or of one download.
# The release (or the download's release) is the subject; each program is a
# component with its place in its archive and its SHA-256; the third-party
# components linked into each (from the record that cmake/notices.cmake
# writes beside the program) carry their versions, licences and the package
# URLs of the packages they came from, and an edge goes from each program to
# each of them. Its serial number is a name-based UUID of its content and
# its time the release's, so it is the same file whoever makes it.
# release.cmake writes the release's; a target's install rules write the
# download's own, beside its notices, for a scanner that reads the disk;
# run on its own (cmake -P) it writes the bill of the programs of a build
# tree, as the tests check it.
#   hello_bom(file project version epoch license program...)
# where each program is target|archive|path|file|record: the path is in the
# archive, or, for an archive left empty, in the download's folder.
#   cmake -DOUT=file -DPROJECT=name -DVERSION=x.y.z -DEPOCH=seconds -DLICENSE=spdx-id
#         -DPROGRAMS="target|archive|path|file|record;..." -P bom.cmake
cmake_minimum_required(VERSION 3.25)

# `value` as a JSON string.
function(hello_json out value)
    string(REPLACE "\\" "\\\\" value "${value}")
    string(REPLACE "\"" "\\\"" value "${value}")
    string(REPLACE "\n" "\\n" value "${value}")
    string(REPLACE "\t" "\\t" value "${value}")
    set(${out} "\"${value}\"" PARENT_SCOPE)
endfunction()

# `text` with the characters a package URL keeps as they are, and every
# other byte as %XX.
function(hello_purl_encode out text)
    string(HEX "${text}" hex)
    string(LENGTH "${hex}" length)
    set(encoded "")
    set(at 0)
    while(at LESS length)
        string(SUBSTRING "${hex}" ${at} 2 byte)
        math(EXPR code "0x${byte}")
        string(ASCII ${code} char)
        if(char MATCHES "^[A-Za-z0-9._~-]$")
            string(APPEND encoded "${char}")
        else()
            string(TOUPPER "${byte}" byte)
            string(APPEND encoded "%${byte}")
        endif()
        math(EXPR at "${at} + 2")
    endwhile()
    set(${out} "${encoded}" PARENT_SCOPE)
endfunction()

function(hello_bom out project version epoch license)
    set(ENV{SOURCE_DATE_EPOCH} ${epoch})
    string(TIMESTAMP timestamp "%Y-%m-%dT%H:%M:%SZ" UTC)
    set(release ${project}@${version})
    hello_json(license_json "${license}")

    set(programs "")
    set(libraries "")
    set(library_refs "")
    set(edges "")
    set(program_refs "")
    foreach(entry IN LISTS ARGN)
        string(REPLACE "|" ";" entry "${entry}")
        list(GET entry 0 target)
        list(GET entry 1 archive)
        list(GET entry 2 path)
        list(GET entry 3 file)
        list(GET entry 4 record)
        if(NOT EXISTS "${file}")
            message(FATAL_ERROR "no ${file}, the ${target} program")
        endif()
        if(NOT EXISTS "${record}")
            message(FATAL_ERROR "no ${record}, the components of the ${target} program: its tree "
                                "writes it once the program is linked")
        endif()
        file(SHA256 "${file}" sum)
        set(components "")
        include("${record}")
        set(ref "${path}")
        hello_json(ref_json "${ref}")
        hello_json(path_json "${path}")
        hello_json(target_json "${target}")
        set(where "${path}")
        set(archive_property "")
        if(archive)
            string(APPEND where " in ${archive}")
            hello_json(archive_json "${archive}")
            set(archive_property "
        { \"name\": \"${project}:archive\", \"value\": ${archive_json} },")
        endif()
        hello_json(description_json "${project} for ${target}, as ${where}")
        list(APPEND program_refs "${ref_json}")
        string(APPEND programs ",
    {
      \"type\": \"application\",
      \"bom-ref\": ${ref_json},
      \"name\": \"${project}\",
      \"version\": \"${version}\",
      \"description\": ${description_json},
      \"licenses\": [ { \"license\": { \"id\": ${license_json} } } ],
      \"hashes\": [ { \"alg\": \"SHA-256\", \"content\": \"${sum}\" } ],
      \"properties\": [
        { \"name\": \"${project}:target\", \"value\": ${target_json} },${archive_property}
        { \"name\": \"${project}:path\", \"value\": ${path_json} }
      ]
    }")
        set(depends "")
        foreach(name IN LISTS components)
            foreach(package IN LISTS ${name}_packages)
                string(REPLACE "@" ";" package "${package}")
                list(GET package 0 package_name)
                list(GET package 1 package_version)
                list(GET package 2 arch)
                hello_purl_encode(encoded_name "${package_name}")
                hello_purl_encode(encoded_version "${package_version}")
                hello_purl_encode(encoded_arch "${arch}")
                set(purl "pkg:deb/${namespace}/${encoded_name}@${encoded_version}?arch=${encoded_arch}")
                hello_json(purl_json "${purl}")
                list(APPEND depends "${purl_json}")
                if(purl IN_LIST library_refs)
                    continue()
                endif()
                list(APPEND library_refs "${purl}")
                hello_json(name_json "${name}")
                hello_json(version_json "${${name}_version}")
                hello_json(expression_json "${${name}_license}")
                hello_json(summary_json "${${name}_summary}")
                hello_json(source_json "${${name}_source}")
                hello_json(package_json "${package_name}")
                string(APPEND libraries ",
    {
      \"type\": \"library\",
      \"bom-ref\": ${purl_json},
      \"name\": ${name_json},
      \"version\": ${version_json},
      \"description\": ${summary_json},
      \"licenses\": [ { \"expression\": ${expression_json} } ],
      \"purl\": ${purl_json},
      \"properties\": [
        { \"name\": \"${project}:package\", \"value\": ${package_json} },
        { \"name\": \"${project}:source-package\", \"value\": ${source_json} }
      ]
    }")
            endforeach()
        endforeach()
        list(JOIN depends ", " depends)
        string(APPEND edges ",
    { \"ref\": ${ref_json}, \"dependsOn\": [ ${depends} ] }")
    endforeach()
    foreach(purl IN LISTS library_refs)
        hello_json(purl_json "${purl}")
        string(APPEND edges ",
    { \"ref\": ${purl_json}, \"dependsOn\": [] }")
    endforeach()
    list(JOIN program_refs ", " program_refs)
    string(SUBSTRING "${programs}${libraries}" 1 -1 components_json)

    set(body "
  \"version\": 1,
  \"metadata\": {
    \"timestamp\": \"${timestamp}\",
    \"component\": {
      \"type\": \"application\",
      \"bom-ref\": \"${release}\",
      \"name\": \"${project}\",
      \"version\": \"${version}\",
      \"licenses\": [ { \"license\": { \"id\": ${license_json} } } ]
    }
  },
  \"components\": [${components_json}
  ],
  \"dependencies\": [
    { \"ref\": \"${release}\", \"dependsOn\": [ ${program_refs} ] }${edges}
  ]
}
")
    # A name-based (SHA-1) UUID of the content, in the URL namespace.
    string(UUID serial NAMESPACE 6ba7b811-9dad-11d1-80b4-00c04fd430c8 NAME "${body}" TYPE SHA1)
    file(WRITE ${out} "{
  \"bomFormat\": \"CycloneDX\",
  \"specVersion\": \"1.5\",
  \"serialNumber\": \"urn:uuid:${serial}\",${body}")
    # Readable by all whatever the umask, as every member of a download is.
    file(CHMOD ${out} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    hello_bom(${OUT} ${PROJECT} ${VERSION} ${EPOCH} ${LICENSE} ${PROGRAMS})
endif()
