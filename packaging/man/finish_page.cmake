# Finishes a page as help2man wrote it:
# - Option lines become tagged paragraphs again.  help2man needs two spaces
#   between an option and its description; an option as wide as the help
#   text's first column leaves only one, and help2man then runs the
#   description on in the tag's own line.
# - Indented lines of the help, such as example commands, keep their line
#   breaks instead of being filled into one line.
# - Words are never hyphenated, so no option name is broken across lines
#   and each can be found and copied whole.
#
#   cmake -DPAGE_IN=<raw page> -DPAGE_OUT=<page> -P finish_page.cmake
#
# Fails when either file cannot be read or written.

cmake_minimum_required(VERSION 3.25)

file(READ "${PAGE_IN}" page)
set(nl "\n")
# ".HP" then "\fB\-\-option\fR[, \fB...\fR] description" on one line.
string(REGEX REPLACE
       "${nl}[.]HP${nl}(\\\\fB[^ ${nl}]+(, \\\\fB[^ ${nl}]+)*) ([^${nl}]*)"
       "${nl}.TP${nl}\\1${nl}\\3" page "${page}")
# ".IP" then text lines: a break after each but the last, one pair a pass.
set(text_line "[^.${nl}][^${nl}]*")
while(TRUE)
  string(REGEX REPLACE
         "(${nl}[.]IP${nl}(${text_line}${nl}[.]br${nl})*${text_line})${nl}(${text_line})"
         "\\1${nl}.br${nl}\\3" broken "${page}")
  if(broken STREQUAL page)
    break()
  endif()
  set(page "${broken}")
endwhile()
string(REGEX REPLACE "${nl}([.]TH [^${nl}]*)${nl}" "${nl}\\1${nl}.nh${nl}" page "${page}")
file(WRITE "${PAGE_OUT}" "${page}")
