# A native x86-64 Linux build whose tests run under qemu-x86_64, on the CPU model that
# QEMU_CPU names (the test presets set it): this is how CPUs without AVX2, without XSAVE or
# without AVX-512 are tested on any host. Naming the system makes CMake treat the build as a
# cross build, the one kind whose tests it runs through an emulator.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-x86_64)
