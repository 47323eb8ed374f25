# Additional clean files
cmake_minimum_required(VERSION 3.16)

if("${CONFIG}" STREQUAL "" OR "${CONFIG}" STREQUAL "RelWithDebInfo")
  file(REMOVE_RECURSE
  "shell/CMakeFiles/fenkard-setup_autogen.dir/AutogenUsed.txt"
  "shell/CMakeFiles/fenkard-setup_autogen.dir/ParseCache.txt"
  "shell/CMakeFiles/fenkard_shell_autogen.dir/AutogenUsed.txt"
  "shell/CMakeFiles/fenkard_shell_autogen.dir/ParseCache.txt"
  "shell/CMakeFiles/fenkard_shell_resources_1_autogen.dir/AutogenUsed.txt"
  "shell/CMakeFiles/fenkard_shell_resources_1_autogen.dir/ParseCache.txt"
  "shell/fenkard-setup_autogen"
  "shell/fenkard_shell_autogen"
  "shell/fenkard_shell_resources_1_autogen"
  )
endif()
