# macOS on Apple silicon, cross-compiled with zig against the macOS 11 SDK headers and
# libraries that zig carries (see zig-c++). The binaries are built and linked, never run.
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR arm64)
set(FRMCMP_ZIG_TARGET aarch64-macos.11.0)
include(${CMAKE_CURRENT_LIST_DIR}/zig-toolchain.cmake)
