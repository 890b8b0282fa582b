// Settings sources are listed in CMakeLists.txt.
