// Timer sources are listed in CMakeLists.txt.
