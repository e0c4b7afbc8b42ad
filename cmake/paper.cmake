# Writes one paper of a download, IN as OUT: README.md without its opening,
# which is for those who build from source, so from its first section on
# under its title; any other file, the Windows download's own README.txt
# among them, as it is. Where CRLF is true, as for a Windows download,
# whose papers are .txt files, every line ends with CR LF, for Notepad,
# and a link to another paper names it as it is there: README.md as
# README.txt, LICENSE as LICENSE.txt. The lines that mark the documents'
# generated parts are left out.
#   cmake -DIN=file -DOUT=file -DCRLF=bool -P paper.cmake
cmake_minimum_required(VERSION 3.25)
file(READ ${IN} text)
cmake_path(GET IN FILENAME name)
if(name STREQUAL "README.md")
    string(FIND "${text}" "\n## " at)
    if(NOT text MATCHES "^(# [^\n]+\n)" OR at EQUAL -1)
        message(FATAL_ERROR "${IN} has no title and first section")
    endif()
    set(title "${CMAKE_MATCH_1}")
    string(SUBSTRING "${text}" ${at} -1 text)
    set(text "${title}${text}")
endif()
# The lines that mark the parts doc/generate.py writes are for whoever
# edits the documents, not for their readers: they go, the parts stay.
set(marker "(<!-- generated: [a-z0-9-]+ -->|<!-- end -->|\\[generated: [a-z0-9-]+\\]|\\[end\\])")
set(before "")
while(NOT text STREQUAL before) # one pass takes every other of two marker lines in a row
    set(before "${text}")
    string(REGEX REPLACE "(^|\n)${marker}\n" "\\1" text "${text}")
endwhile()
if(CRLF)
    # A link to a paper: a file name without a folder, with no extension or
    # .md, perhaps with a #section after it, gets .txt in place of the .md.
    string(REGEX REPLACE "\\]\\(([A-Za-z0-9_-]+)(\\.md)?([#)])" "](\\1.txt\\3" text "${text}")
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
endif()
file(WRITE ${OUT} "${text}")
