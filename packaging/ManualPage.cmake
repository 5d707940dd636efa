# Makes a program's manual page (section 1, gzip-compressed) from its own
# --help, so the page says what the program says:
#   cmake -DPROGRAM=path -DNAME=name -DVERSION=x.y.z -DOUTPUT=name.1.gz [-DCOMMANDS=ON] -P ManualPage.cmake
# The help's first line is its usage ("usage: NAME …"), the second what the
# program is; both are required. The rest is the description. With COMMANDS,
# the program lists its commands (--list-commands) and the page gets a
# section with each one's help (`NAME help COMMAND`).
foreach(_var PROGRAM NAME VERSION OUTPUT)
  if(NOT DEFINED ${_var})
    message(FATAL_ERROR "ManualPage.cmake needs -D${_var}=…")
  endif()
endforeach()

function(run_program out)
  execute_process(COMMAND "${PROGRAM}" ${ARGN} OUTPUT_VARIABLE _text RESULT_VARIABLE _status)
  if(NOT _status EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} ${ARGN} failed (${_status})")
  endif()
  set(${out} "${_text}" PARENT_SCOPE)
endfunction()

# Text as roff prints it unchanged: backslashes and dashes escaped, and no
# line may start as a request.
function(roff_text out text)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# A block shown as the program prints it.
function(roff_block out text)
  string(REGEX REPLACE "^\n+" "" text "${text}")
  string(REGEX REPLACE "\n+$" "" text "${text}")
  roff_text(text "${text}")
  set(${out} ".nf\n${text}\n.fi\n" PARENT_SCOPE)
endfunction()

run_program(help --help)
string(FIND "${help}" "\n" _end)
string(SUBSTRING "${help}" 0 ${_end} usage)
math(EXPR _end "${_end} + 1")
string(SUBSTRING "${help}" ${_end} -1 rest)
string(FIND "${rest}" "\n" _end)
if(_end LESS 0)
  set(_end 0)
endif()
string(SUBSTRING "${rest}" 0 ${_end} summary)
math(EXPR _end "${_end} + 1")
string(SUBSTRING "${rest}" ${_end} -1 description)
if(NOT usage MATCHES "^usage: ${NAME}( |$)" OR summary STREQUAL "" OR summary MATCHES "^ ")
  message(FATAL_ERROR "${NAME} --help must begin with its usage line and a line saying what it is")
endif()
string(REGEX REPLACE "^usage: " "" usage "${usage}")
string(REGEX REPLACE "\\.$" "" summary "${summary}")
string(TOUPPER "${NAME}" title)

roff_text(summary "${summary}")
roff_block(synopsis "${usage}")
roff_block(body "${description}")
set(page ".TH ${title} 1 \"\" \"Havlorn ${VERSION}\" \"User Commands\"\n")
string(APPEND page ".SH NAME\n${NAME} \\- ${summary}\n")
string(APPEND page ".SH SYNOPSIS\n${synopsis}")
string(APPEND page ".SH DESCRIPTION\n${body}")

if(COMMANDS)
  run_program(commands --list-commands)
  string(APPEND page ".SH COMMANDS\n")
  string(REGEX REPLACE "\n$" "" commands "${commands}")
  string(REPLACE "\n" ";" commands "${commands}")
  list(SORT commands)
  foreach(_command IN LISTS commands)
    run_program(_text help "${_command}")
    roff_block(_block "${_text}")
    string(APPEND page ".SS ${_command}\n${_block}")
  endforeach()
endif()

get_filename_component(_dir "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${_dir}")
string(REGEX REPLACE "\\.gz$" "" _plain "${OUTPUT}")
file(WRITE "${_plain}" "${page}")
# -n: no name or time stamp in the header, so the page is the same each build.
execute_process(COMMAND gzip -9nf "${_plain}" RESULT_VARIABLE _status)
if(NOT _status EQUAL 0)
  message(FATAL_ERROR "gzip ${_plain} failed")
endif()
