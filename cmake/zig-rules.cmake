# Rules that CMake's platform files set and zig's linker does not take, replaced after them.
# zig makes no Mach-O bundles (-bundle): a loadable module is linked as a dynamic library
# instead, which dlopen and DYLD_INSERT_LIBRARIES load alike.
if(APPLE)
  string(REPLACE "-bundle" "-shared" CMAKE_SHARED_MODULE_CREATE_C_FLAGS
         "${CMAKE_SHARED_MODULE_CREATE_C_FLAGS}")
  string(REPLACE "-bundle" "-shared" CMAKE_SHARED_MODULE_CREATE_CXX_FLAGS
         "${CMAKE_SHARED_MODULE_CREATE_CXX_FLAGS}")
endif()
