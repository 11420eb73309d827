# Unity builds in groups of files that declare no name in common.
#
# CI compiles the test programs of a folder (tests/CMakeLists.txt,
# KQ_TEST_UNITY) and the product libraries (CMakeLists.txt, KQ_UNITY) a few
# sources to a unit: a source's compile is mostly the parsing of headers and
# the template instances it shares with its neighbours. Files are put
# together only when the scan below finds no name that two of them declare
# at namespace scope, so a helper named like another file's only costs that
# unit. A developer's build keeps both off: an edit recompiles one file.
include_guard(GLOBAL)

# The names a source file declares at namespace scope (written from the first
# column, as the house style does): its classes, aliases, functions,
# variables, macros and test cases. Two files declaring one name are never
# put in one unity unit. A plain scan, not a parser: what it misses and
# collides shows as a compile error of the unit (a test says NO_UNITY; a
# product source SKIP_UNITY_BUILD_INCLUSION, or rename).
function(kq_unity_names file out)
  file(STRINGS ${file} lines REGEX "^[A-Za-z_#[]")
  set(names "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^(namespace|using namespace|template|extern|return|#(include|if|endif|else|undef|pragma))")
      continue()
    elseif(line MATCHES "^#define +([A-Za-z_][A-Za-z0-9_]*)")
      list(APPEND names "#${CMAKE_MATCH_1}")
    elseif(line MATCHES "^[A-Z_]*TEST[A-Z_]*\\( *([A-Za-z0-9_]+) *, *([A-Za-z0-9_]+)")
      list(APPEND names "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}")
    elseif(line MATCHES "^(class|struct|union|enum)( class| struct)? +(\\[\\[[^]]*\\]\\] +)?([A-Za-z_][A-Za-z0-9_]*)")
      list(APPEND names ${CMAKE_MATCH_4})
    elseif(line MATCHES "^using +([A-Za-z_][A-Za-z0-9_]*) *=")
      list(APPEND names ${CMAKE_MATCH_1})
    elseif(line MATCHES "^[^=(]*[^A-Za-z0-9_:]([A-Za-z_][A-Za-z0-9_]*) *(\\(|=|{|;|\\[)")
      list(APPEND names ${CMAKE_MATCH_1})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES names)
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

# The names of the tests' own headers that FILE includes: a file's name that
# one of them declares too is ambiguous beside a using-directive of another
# file of the unit.
function(kq_unity_header_names file out)
  file(STRINGS ${file} lines REGEX "^#include \"tests/.*\\.h\"")
  set(names "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^#include \"(tests/.*\\.h)\"" AND EXISTS ${PROJECT_SOURCE_DIR}/${CMAKE_MATCH_1})
      kq_unity_names(${PROJECT_SOURCE_DIR}/${CMAKE_MATCH_1} header_names)
      list(APPEND names ${header_names})
    endif()
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

# Whether FILE must be compiled by itself: it defines a macro before its
# first include (a feature-test macro such as _FILE_OFFSET_BITS, which must
# come before every header of the unit and would change the others').
function(kq_unity_alone file out)
  file(STRINGS ${file} lines REGEX "^#(include|define)")
  set(alone FALSE)
  if(lines)
    list(GET lines 0 first)
    if(first MATCHES "^#define")
      set(alone TRUE)
    endif()
  endif()
  set(${out} ${alone} PARENT_SCOPE)
endfunction()

# Builds TARGET in unity units of at most BATCH sources, each source in the
# first unit that declares none of its names (first fit, in the order
# given). Relative sources are taken from the target's folder. A source that
# is generated, or that must be compiled alone (kq_unity_alone), joins no
# unit and compiles as in a build without unity.
function(kq_unity_batches target batch)
  get_target_property(base ${target} SOURCE_DIR)
  set(count 0)
  foreach(source IN LISTS ARGN)
    if(NOT source MATCHES "\\.cc$")
      continue()
    endif()
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${base})
    if(NOT EXISTS ${path})
      continue()
    endif()
    kq_unity_alone(${path} alone)
    if(alone)
      continue()
    endif()
    kq_unity_names(${path} names)
    kq_unity_header_names(${path} header_names)
    set(chosen "")
    if(count GREATER 0)
      math(EXPR last "${count} - 1")
      foreach(unit RANGE ${last})
        list(LENGTH unit_${unit}_sources size)
        if(size GREATER_EQUAL batch)
          continue()
        endif()
        # Its names against all the unit's, its headers' against the
        # unit's files' own.
        set(clash FALSE)
        foreach(pair "names;unit_${unit}_names" "names;unit_${unit}_header_names"
                     "header_names;unit_${unit}_names")
          list(GET pair 0 mine)
          list(GET pair 1 theirs)
          set(rest ${${theirs}})
          list(LENGTH rest before)
          if(${mine} AND rest)
            list(REMOVE_ITEM rest ${${mine}})
          endif()
          list(LENGTH rest after)
          if(NOT after EQUAL before)
            set(clash TRUE)
          endif()
        endforeach()
        if(NOT clash)
          set(chosen ${unit})
          break()
        endif()
      endforeach()
    endif()
    if(chosen STREQUAL "")
      set(chosen ${count})
      set(unit_${chosen}_sources "")
      set(unit_${chosen}_names "")
      set(unit_${chosen}_header_names "")
      math(EXPR count "${count} + 1")
    endif()
    list(APPEND unit_${chosen}_sources ${source})
    list(APPEND unit_${chosen}_names ${names})
    list(APPEND unit_${chosen}_header_names ${header_names})
    set_source_files_properties(${path} TARGET_DIRECTORY ${target}
      PROPERTIES UNITY_GROUP ${target}_${chosen})
  endforeach()
  if(KQ_TEST_UNITY_SHOW AND count GREATER 0)
    math(EXPR last "${count} - 1")
    foreach(unit RANGE ${last})
      message(STATUS "${target}_${unit}: ${unit_${unit}_sources}")
    endforeach()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()

# KQ_UNITY: the product library TARGET in units of KQ_UNITY_BATCH sources.
# A source marked SKIP_UNITY_BUILD_INCLUSION in its folder stays by itself.
function(kq_unity_library target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(base ${target} SOURCE_DIR)
  set(grouped "")
  foreach(source IN LISTS sources)
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${base})
    get_source_file_property(skip ${path} TARGET_DIRECTORY ${target} SKIP_UNITY_BUILD_INCLUSION)
    if(NOT skip)
      list(APPEND grouped ${path})
    endif()
  endforeach()
  kq_unity_batches(${target} ${KQ_UNITY_BATCH} ${grouped})
endfunction()
