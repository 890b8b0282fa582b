// Update path sources are listed in CMakeLists.txt.
