# Copies resources/ into the build tree and compiles the Vulkan GLSL sources
# to SPIR-V next to them:
#   resources/<dir>/vk_<name>.<stage>   -> build/resources/<dir>/vk_<name>.<stage>.spv
#   resources/<dir>/vk/<name>.<stage>   -> build/resources/<dir>/vk/<name>.<stage>.spv
# Every other file (OpenGL GLSL, data) is copied unchanged.
# Generators that write into build/resources (tools/) make the `resources`
# target depend on them.

file(GLOB_RECURSE APIDUEL_RESOURCE_FILES CONFIGURE_DEPENDS
     RELATIVE ${CMAKE_SOURCE_DIR}/resources
     ${CMAKE_SOURCE_DIR}/resources/*)

set(APIDUEL_RESOURCE_OUTPUTS "")
foreach(rel ${APIDUEL_RESOURCE_FILES})
  set(src ${CMAKE_SOURCE_DIR}/resources/${rel})
  if(rel MATCHES "(^|/)(vk_[^/]*|vk/[^/]*)\\.(vert|frag|comp|geom|tesc|tese)$")
    set(out ${CMAKE_BINARY_DIR}/resources/${rel}.spv)
    add_custom_command(
      OUTPUT ${out}
      COMMAND ${Vulkan_GLSLC_EXECUTABLE} --target-env=vulkan1.0 -O -Werror
              -MD -MF ${out}.d -o ${out} ${src}
      DEPENDS ${src}
      DEPFILE ${out}.d
      COMMENT "Compiling ${rel} to SPIR-V"
      VERBATIM)
  else()
    set(out ${CMAKE_BINARY_DIR}/resources/${rel})
    add_custom_command(
      OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E copy ${src} ${out}
      DEPENDS ${src}
      COMMENT "Copying resources/${rel}"
      VERBATIM)
  endif()
  list(APPEND APIDUEL_RESOURCE_OUTPUTS ${out})
endforeach()

add_custom_target(resources ALL DEPENDS ${APIDUEL_RESOURCE_OUTPUTS})
