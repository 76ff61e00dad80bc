# The Java bridge: the JNI headers and libjvm of Debian's OpenJDK 17, and the Java classes of the client
# (the SDK wrapper and the storage query) compiled with javac into a jar in the build tree. A second jar
# holds the classes the bridge's tests call. Included by engine/CMakeLists.txt after selvane_engine.
#
# Without a JDK the engine builds without the bridge: every Java call then fails as on a platform
# without a Java layer.
#
# The JDK: SELVANE_JDK_HOME when it is set; else Debian's OpenJDK 17 (scripts/setup.sh installs it) for
# whatever architecture this machine is ("/usr/lib/jvm/java-17-openjdk-<arch>"); else JAVA_HOME; else
# the JDK of the javac on the PATH. The first of these that holds the JNI headers, libjvm and javac.
set(SELVANE_JDK_HOME "" CACHE PATH "JDK used by the Java bridge (empty: found as described in cmake/java.cmake)")

function(selvane_is_jdk dir out)
  if(dir AND EXISTS ${dir}/include/jni.h AND EXISTS ${dir}/include/linux/jni_md.h AND EXISTS ${dir}/bin/javac)
    file(GLOB jvm ${dir}/lib/server/libjvm.so)
    if(jvm)
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
  endif()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

set(jdk_candidates)
if(SELVANE_JDK_HOME)
  list(APPEND jdk_candidates ${SELVANE_JDK_HOME})
else()
  file(GLOB debian_jdks LIST_DIRECTORIES true /usr/lib/jvm/java-17-openjdk-*)
  list(SORT debian_jdks)
  list(APPEND jdk_candidates ${debian_jdks})
  if(DEFINED ENV{JAVA_HOME})
    list(APPEND jdk_candidates $ENV{JAVA_HOME})
  endif()
  find_program(SELVANE_JAVAC_ON_PATH javac)
  if(SELVANE_JAVAC_ON_PATH)
    file(REAL_PATH ${SELVANE_JAVAC_ON_PATH} javac_real)
    get_filename_component(javac_bin ${javac_real} DIRECTORY)
    get_filename_component(javac_home ${javac_bin} DIRECTORY)
    list(APPEND jdk_candidates ${javac_home})
  endif()
endif()
# Found again on every configure, so that nothing of an earlier configure's JDK stays behind.
unset(SELVANE_JNI_INCLUDE CACHE)
unset(SELVANE_JNI_MD_INCLUDE CACHE)
unset(SELVANE_JVM_LIBRARY CACHE)
unset(SELVANE_JAVAC CACHE)
unset(SELVANE_JAVA_CLASSPATH CACHE)
unset(SELVANE_JAVA_TEST_CLASSPATH CACHE)
set(SELVANE_JDK "")
foreach(candidate IN LISTS jdk_candidates)
  selvane_is_jdk(${candidate} found)
  if(found)
    set(SELVANE_JDK ${candidate})
    break()
  endif()
endforeach()
if(NOT SELVANE_JDK)
  message(WARNING "No JDK found (looked at: ${jdk_candidates}; set SELVANE_JDK_HOME to choose one): "
                  "the Java bridge is built without a Java VM")
  return()
endif()
find_path(SELVANE_JNI_INCLUDE NAMES jni.h PATHS ${SELVANE_JDK}/include NO_DEFAULT_PATH)
find_path(SELVANE_JNI_MD_INCLUDE NAMES jni_md.h PATHS ${SELVANE_JDK}/include/linux NO_DEFAULT_PATH)
find_library(SELVANE_JVM_LIBRARY NAMES jvm PATHS ${SELVANE_JDK}/lib/server NO_DEFAULT_PATH)
find_program(SELVANE_JAVAC NAMES javac PATHS ${SELVANE_JDK}/bin NO_DEFAULT_PATH)
message(STATUS "Java bridge: the JDK at ${SELVANE_JDK}")

get_filename_component(SELVANE_JVM_LIBRARY_DIR ${SELVANE_JVM_LIBRARY} DIRECTORY)
target_include_directories(selvane_engine PRIVATE ${SELVANE_JNI_INCLUDE} ${SELVANE_JNI_MD_INCLUDE})
target_compile_definitions(selvane_engine PRIVATE SELVANE_WITH_JVM=1)
# libjvm is not on the loader's path: every program linking the engine finds it through its rpath.
target_link_libraries(selvane_engine PUBLIC ${SELVANE_JVM_LIBRARY})
target_link_options(selvane_engine PUBLIC "LINKER:-rpath,${SELVANE_JVM_LIBRARY_DIR}")

# javac: one class folder per source tree, rebuilt whole when a source changes.
function(selvane_java_classes name srcdir)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${srcdir}/*.java)
  set(classes ${CMAKE_BINARY_DIR}/java/${name})
  set(stamp ${CMAKE_BINARY_DIR}/java/${name}.stamp)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${classes}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${classes}
    COMMAND ${SELVANE_JAVAC} -encoding UTF-8 --release 17 -d ${classes} ${ARGN} ${sources}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${sources}
    COMMENT "Compiling the Java classes of ${name}"
    VERBATIM)
  add_custom_target(${name}_classes ALL DEPENDS ${stamp})
  set(${name}_DIR ${classes} PARENT_SCOPE)
endfunction()

selvane_java_classes(selvane-java ${CMAKE_SOURCE_DIR}/java/src)
selvane_java_classes(selvane-java-test ${CMAKE_SOURCE_DIR}/java/test -cp ${selvane-java_DIR})
add_dependencies(selvane-java-test_classes selvane-java_classes)
add_dependencies(selvane_engine selvane-java_classes selvane-java-test_classes)

# Where the classes are, for the client's default class path and for the tests.
set(SELVANE_JAVA_CLASSPATH ${selvane-java_DIR} CACHE INTERNAL "Class path of the client's Java classes")
set(SELVANE_JAVA_TEST_CLASSPATH "${selvane-java_DIR}:${selvane-java-test_DIR}" CACHE INTERNAL
    "Class path of the Java bridge's tests")
target_compile_definitions(selvane_engine INTERFACE
  SELVANE_JAVA_CLASSPATH="${SELVANE_JAVA_CLASSPATH}"
  SELVANE_JAVA_TEST_CLASSPATH="${SELVANE_JAVA_TEST_CLASSPATH}")
