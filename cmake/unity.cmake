# Batches: one translation unit includes several .cpp files of a target, so
# that the headers and templates they share are compiled once per batch
# instead of once per file. Names local to a file (in its anonymous
# namespace, or static) must therefore differ from those of the other files
# of its target, whatever batch each lands in: scripts/check-unity-names
# names any two that clash. A batch includes its files by their path in the
# clone, so that a clone in another folder finds the batch in the compiler
# cache. Files with the same compile definitions and options of their own,
# and the same ZIZ_UNITY_GROUP, share batches that carry them; a file marked
# SKIP_UNITY_BUILD_INCLUSION compiles alone. A file's group, unlike its
# options, is the same in every configuration, so that every build type and
# compiler compiles the batches that CI compiles.

# Replaces the .cpp files among the SOURCES of <target> by batches of
# <size> files (0: one batch a group). Run when the files' own properties
# are set, that is at the end of the folder that creates the target or
# later.
function(ziz_unity_batches name size)
  get_target_property(dir ${name} SOURCE_DIR)
  get_target_property(bin ${name} BINARY_DIR)
  get_target_property(sources ${name} SOURCES)
  set(kept)
  set(groups)
  foreach(src IN LISTS sources)
    get_filename_component(path ${src} ABSOLUTE BASE_DIR ${dir})
    get_source_file_property(defs ${path} DIRECTORY ${dir} COMPILE_DEFINITIONS)
    get_source_file_property(skip ${path} DIRECTORY ${dir} SKIP_UNITY_BUILD_INCLUSION)
    get_source_file_property(opts ${path} DIRECTORY ${dir} COMPILE_OPTIONS)
    get_source_file_property(unit_group ${path} DIRECTORY ${dir} ZIZ_UNITY_GROUP)
    if(NOT path MATCHES "\\.cpp$" OR skip)
      list(APPEND kept ${src})
      continue()
    endif()
    if(NOT defs)
      set(defs "")
    endif()
    if(NOT opts)
      set(opts "")
    endif()
    if(NOT unit_group)
      set(unit_group "")
    endif()
    string(MD5 group "${defs}|${opts}|${unit_group}")
    if(NOT group IN_LIST groups)
      list(APPEND groups ${group})
      set(defs_${group} "${defs}")
      set(opts_${group} "${opts}")
      set(files_${group})
    endif()
    list(APPEND files_${group} ${path})
  endforeach()
  set(index 0)
  foreach(group IN LISTS groups)
    set(body)
    set(count 0)
    list(LENGTH files_${group} left)
    foreach(path IN LISTS files_${group})
      file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${path})
      string(APPEND body "#include \"${rel}\"\n")
      math(EXPR count "${count} + 1")
      math(EXPR left "${left} - 1")
      if(count EQUAL size OR left EQUAL 0)
        set(out ${bin}/${name}_batches/batch_${index}.cpp)
        file(CONFIGURE OUTPUT ${out} CONTENT "/* Generated: one batch of ${name}. */\n${body}")
        if(defs_${group})
          set_source_files_properties(${out} DIRECTORY ${dir}
                                      PROPERTIES COMPILE_DEFINITIONS "${defs_${group}}")
        endif()
        if(opts_${group})
          set_source_files_properties(${out} DIRECTORY ${dir}
                                      PROPERTIES COMPILE_OPTIONS "${opts_${group}}")
        endif()
        list(APPEND kept ${out})
        math(EXPR index "${index} + 1")
        set(count 0)
        set(body)
      endif()
    endforeach()
  endforeach()
  set_property(TARGET ${name} PROPERTY SOURCES ${kept})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  # In a batch every file is an included one, so g++ takes a type of a
  # file's anonymous namespace for one leaking out of a header.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${name} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
  endif()
endfunction()
