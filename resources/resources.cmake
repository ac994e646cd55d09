# The Qt resource collection: the icons from the source tree and the Russian catalogue, which
# lrelease compiles into the build tree. rcc stores every file whole, in format version 1.
set(vantora_resource_dir ${CMAKE_CURRENT_LIST_DIR})
set(vantora_generated_dir ${PROJECT_BINARY_DIR}/resources)

set_source_files_properties(${vantora_resource_dir}/quorvel_ru.ts
  PROPERTIES OUTPUT_LOCATION ${vantora_generated_dir})
qt5_add_translation(vantora_catalogue ${vantora_resource_dir}/quorvel_ru.ts)

# The list sits beside the catalogue; the icons are named by absolute path under their aliases.
configure_file(${vantora_resource_dir}/quorvel.qrc.in ${vantora_generated_dir}/quorvel.qrc @ONLY)
qt5_add_resources(vantora_resources ${vantora_generated_dir}/quorvel.qrc
  OPTIONS --no-compress --format-version 1)

# On Windows the tool's executable also gets quorvel.rc; not every resource compiler looks for the
# icon beside the script, so its folder goes on the include path.
set_source_files_properties(${vantora_resource_dir}/quorvel.rc
  PROPERTIES INCLUDE_DIRECTORIES ${vantora_resource_dir})

# The artwork generator; its output is committed, so the build compiles it but never runs it.
set(vantora_drawicons ${vantora_resource_dir}/drawicons)
add_executable(drawicons
  ${vantora_drawicons}/drawicons.cpp
  ${vantora_drawicons}/icofile.h ${vantora_drawicons}/icofile.cpp
  ${vantora_drawicons}/icons.h ${vantora_drawicons}/icons.cpp
)
target_link_libraries(drawicons PRIVATE Qt5::Gui)
