# Windows on ARM64, cross-compiled with zig against the MinGW-w64 headers and libraries that
# zig carries (see zig-c++), linked statically like the x86-64 Windows build. The binaries
# are built and linked, never run.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ARM64)
set(FRMCMP_ZIG_TARGET aarch64-windows-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/zig-toolchain.cmake)
