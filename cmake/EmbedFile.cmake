# cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DNAME=<symbol> -DNAMESPACE=<ns> -P EmbedFile.cmake
# Writes a C++ source defining `const unsigned char NAME[]` and `const int NAMESize` with the bytes
# of INPUT, so a data file can be compiled in without living in the repository.
file(READ "${INPUT}" bytes HEX)
file(SIZE "${INPUT}" size)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
"// Generated at build time from ${INPUT}; not edited by hand.\n"
"namespace ${NAMESPACE}\n{\n"
"extern const unsigned char ${NAME}[];\n"
"extern const int ${NAME}Size;\n"
"const unsigned char ${NAME}[] = {\n${bytes}\n};\n"
"const int ${NAME}Size = ${size};\n"
"}\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
