# The floors of the house as build targets. Each folder of src/ is one library, pemo_<floor>, built from the files its
# CMakeLists.txt names: static, unless BUILD_SHARED_LIBS is set (the test build sets it, so that its many executables
# share one copy of the house instead of carrying one each). A floor compiles against an include root of its own,
# <build>/floors/<floor>, holding links to the listed headers of that floor and of the floors it uses, and nothing else: an include that
# runs up the house, reaches platform/linux/ from a floor that does not use platform_linux, or names a header no list
# holds, is a missing file.

set(PEMO_FLOORS_DIR ${CMAKE_BINARY_DIR}/floors)

# Compile definitions, Qt and the system libraries every floor builds with.
add_library(pemo_floor_base INTERFACE)
target_compile_definitions(pemo_floor_base INTERFACE QT_NO_KEYWORDS QT_NO_CAST_FROM_BYTEARRAY
    PEMO_VERSION="${PROJECT_VERSION}")
target_link_libraries(pemo_floor_base INTERFACE
    Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network Qt6::WebSockets Qt6::Multimedia Qt6::Svg Qt6::SvgWidgets
    Qt6::Concurrent QCoro6::Core QCoro6::Network QCoro6::WebSockets Qt6Keychain::Qt6Keychain
    PkgConfig::PEMO_SYS PemoOpenedAtFirstUse)

# pemo_floor(<name> [USES <floor>...] SOURCES <file>...)
# Defines pemo_<name> from the files (relative to the calling CMakeLists.txt; resources may be absolute). USES names
# the floors it builds on, each defined before it, so the floors cannot need each other; they are linked after it and
# their headers, with those of every floor below them, join its include root.
function(pemo_floor name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "USES;SOURCES")
    if(arg_UNPARSED_ARGUMENTS OR NOT arg_SOURCES)
        message(FATAL_ERROR "pemo_floor(${name}): expected USES <floor>... SOURCES <file>...")
    endif()

    set(visible ${name})
    foreach(used IN LISTS arg_USES)
        if(NOT TARGET pemo_${used})
            message(FATAL_ERROR "Floor ${name} uses ${used}, which is not a floor below it (src/CMakeLists.txt)")
        endif()
        get_property(below GLOBAL PROPERTY PEMO_FLOOR_${used}_VISIBLE)
        list(APPEND visible ${below})
    endforeach()
    list(REMOVE_DUPLICATES visible)

    set(files "")
    set(headers "")
    foreach(source IN LISTS arg_SOURCES)
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE OUTPUT_VARIABLE path)
        if(NOT EXISTS ${path})
            message(FATAL_ERROR "Floor ${name} lists ${source}, which does not exist")
        endif()
        list(APPEND files ${path})
        if(path MATCHES "\\.h$")
            cmake_path(RELATIVE_PATH path BASE_DIRECTORY ${PROJECT_SOURCE_DIR}/src OUTPUT_VARIABLE header)
            list(APPEND headers ${header})
        endif()
    endforeach()
    set_property(GLOBAL PROPERTY PEMO_FLOOR_${name}_VISIBLE ${visible})
    set_property(GLOBAL PROPERTY PEMO_FLOOR_${name}_HEADERS ${headers})
    set_property(GLOBAL PROPERTY PEMO_FLOOR_${name}_FILES ${files})
    set_property(GLOBAL APPEND PROPERTY PEMO_FLOORS ${name})

    # The include root: one link per visible header, kept in step with the lists at every configure.
    set(root ${PEMO_FLOORS_DIR}/${name})
    set(wanted "")
    foreach(floor IN LISTS visible)
        get_property(floor_headers GLOBAL PROPERTY PEMO_FLOOR_${floor}_HEADERS)
        foreach(header IN LISTS floor_headers)
            set(link ${root}/${header})
            set(target ${PROJECT_SOURCE_DIR}/src/${header})
            list(APPEND wanted ${link})
            if(IS_SYMLINK ${link})
                file(READ_SYMLINK ${link} current)
                if(current STREQUAL target)
                    continue()
                endif()
                file(REMOVE ${link})
            endif()
            cmake_path(GET link PARENT_PATH folder)
            file(MAKE_DIRECTORY ${folder})
            file(CREATE_LINK ${target} ${link} SYMBOLIC)
        endforeach()
    endforeach()
    file(GLOB_RECURSE present LIST_DIRECTORIES false ${root}/*)
    list(REMOVE_ITEM present ${wanted})
    if(present)
        file(REMOVE ${present})
    endif()

    add_library(pemo_${name} ${files})
    target_include_directories(pemo_${name} PRIVATE ${root})
    target_link_libraries(pemo_${name} PUBLIC pemo_floor_base)
    foreach(used IN LISTS arg_USES)
        target_link_libraries(pemo_${name} PUBLIC pemo_${used})
    endforeach()
    pemo_strict_warnings(pemo_${name})
    pemo_use_precompiled_headers(pemo_${name} FLOOR)
endfunction()
