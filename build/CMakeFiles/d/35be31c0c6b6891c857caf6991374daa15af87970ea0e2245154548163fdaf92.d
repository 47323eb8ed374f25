shell/fenkard-setup_autogen/timestamp: \
  /usr/lib/x86_64-linux-gnu/cmake/Qt6Core/Qt6CoreConfigureFileTemplate.in \
  /work/main/shell/CMakeLists.txt \
  /work/main/shell/main.cpp \
  /usr/bin/cmake
