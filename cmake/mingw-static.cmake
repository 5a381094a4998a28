# Included after every project() of a mingw build: only static archives are
# looked for, so that a found library (zlib through pkg-config) never brings
# in its DLL's import library.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
# Paths of the build machine stay out of the programs (file names in
# assertion texts), so a build elsewhere gives the same bytes.
add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=>"
                    "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_BINARY_DIR}/=>")
