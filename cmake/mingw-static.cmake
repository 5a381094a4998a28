# Included after every project() of a mingw build: only static archives are
# looked for, so that a found library (zlib through pkg-config) never brings
# in its DLL's import library.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
