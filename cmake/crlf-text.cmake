# cmake -DINPUT=FILE -DOUTPUT=FILE -P crlf-text.cmake
# Writes the text of INPUT to OUTPUT with every line ended by CR LF.
file(READ "${INPUT}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUTPUT}" "${text}")
