# What the toolchain files for zig's targets share: the compilers are zig cc and zig c++
# through the zig-cc wrapper, given the target that the including file sets in
# FRMCMP_ZIG_TARGET. (The tool is C++ only; GoogleTest's project enables C as well.)
set(CMAKE_C_COMPILER ${CMAKE_CURRENT_LIST_DIR}/zig-cc)
set(CMAKE_CXX_COMPILER ${CMAKE_CURRENT_LIST_DIR}/zig-c++)
set(CMAKE_C_COMPILER_TARGET ${FRMCMP_ZIG_TARGET})
set(CMAKE_CXX_COMPILER_TARGET ${FRMCMP_ZIG_TARGET})

# Archives are made with LLVM's ar, which writes the symbol table that the target's linker
# reads (a Mach-O one for macOS); the binutils' ar knows only ELF and PE objects. CMake wants
# an install_name_tool for any Darwin build; LLVM's stands in.
set(llvm_bin /usr/lib/llvm-14/bin)
find_program(FRMCMP_LLVM_AR NAMES llvm-ar llvm-ar-14 PATHS ${llvm_bin} REQUIRED)
find_program(FRMCMP_LLVM_RANLIB NAMES llvm-ranlib llvm-ranlib-14 PATHS ${llvm_bin} REQUIRED)
set(CMAKE_AR ${FRMCMP_LLVM_AR})
set(CMAKE_RANLIB ${FRMCMP_LLVM_RANLIB})
if(CMAKE_SYSTEM_NAME STREQUAL Darwin)
  find_program(FRMCMP_LLVM_INSTALL_NAME_TOOL
    NAMES llvm-install-name-tool llvm-install-name-tool-14 PATHS ${llvm_bin} REQUIRED)
  set(CMAKE_INSTALL_NAME_TOOL ${FRMCMP_LLVM_INSTALL_NAME_TOOL})
endif()

# Nothing built for these targets runs here: the tests are listed when ctest runs them, not
# by running the test binary after each build.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

set(CMAKE_USER_MAKE_RULES_OVERRIDE ${CMAKE_CURRENT_LIST_DIR}/zig-rules.cmake)
