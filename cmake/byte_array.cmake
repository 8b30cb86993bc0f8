# lumaro_byte_array(FILE BYTES_VAR COUNT_VAR): a file's bytes as the body of a C++ array
# initialiser ("0x3c,0x21,...", 32 a line, then a closing 0x00 so the array is never empty) and
# the number of bytes before that 0x00. Shared by the scripts that embed files at build time.
function(lumaro_byte_array file bytesVar countVar)
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" hexLength)
  math(EXPR byteCount "${hexLength} / 2")
  # 32 bytes per line keeps the generated source readable for the compiler's diagnostics.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){32})" "\\1\n" bytes "${bytes}")
  set(${bytesVar} "${bytes}0x00" PARENT_SCOPE)
  set(${countVar} ${byteCount} PARENT_SCOPE)
endfunction()
