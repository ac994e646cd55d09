# The artwork generator; its output is committed, so the build compiles it but never runs it.
set(vantora_drawicons ${CMAKE_CURRENT_LIST_DIR}/drawicons)
add_executable(drawicons
  ${vantora_drawicons}/drawicons.cpp
  ${vantora_drawicons}/icofile.h ${vantora_drawicons}/icofile.cpp
  ${vantora_drawicons}/icons.h ${vantora_drawicons}/icons.cpp
)
target_link_libraries(drawicons PRIVATE Qt5::Gui)
