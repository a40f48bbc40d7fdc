# Cross build for 64-bit big-endian IBM Z (s390x) with Debian's
# g++-s390x-linux-gnu, run under qemu-user:
#   cmake -S . -B build-s390x \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/s390x-linux-gnu.cmake \
#     -DRAVELIN_GTEST_FROM_SOURCE=ON -DRAVELIN_BENCH=OFF
# ctest runs the test programs through the emulator below; the programs that
# the command-line tests start need it too, from the environment:
#   FERROW_TEST_WRAPPER="qemu-s390x -L /usr/s390x-linux-gnu" ctest ...
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)

set(s390x_sysroot /usr/s390x-linux-gnu)
set(CMAKE_C_COMPILER s390x-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER s390x-linux-gnu-g++)

# Libraries and headers come from the target's tree only; programs such as
# the build tools stay the host's.
set(CMAKE_FIND_ROOT_PATH ${s390x_sysroot})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs (and the test listing at build time) run through qemu, which
# finds the target's loader and shared libraries under the sysroot.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-s390x -L ${s390x_sysroot})
