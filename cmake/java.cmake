# The Java bridge: the JNI headers and libjvm of Debian's OpenJDK 17, and the Java classes of the client
# (the SDK wrapper and the storage query) compiled with javac into a jar in the build tree. A second jar
# holds the classes the bridge's tests call. Included by engine/CMakeLists.txt after selvane_engine.
#
# Without a JDK the engine builds without the bridge: every Java call then fails as on a platform
# without a Java layer.
set(SELVANE_JDK_HOME "/usr/lib/jvm/java-17-openjdk-amd64" CACHE PATH "JDK used by the Java bridge")

find_path(SELVANE_JNI_INCLUDE NAMES jni.h PATHS ${SELVANE_JDK_HOME}/include NO_DEFAULT_PATH)
find_path(SELVANE_JNI_MD_INCLUDE NAMES jni_md.h PATHS ${SELVANE_JDK_HOME}/include/linux NO_DEFAULT_PATH)
find_library(SELVANE_JVM_LIBRARY NAMES jvm PATHS ${SELVANE_JDK_HOME}/lib/server NO_DEFAULT_PATH)
find_program(SELVANE_JAVAC NAMES javac PATHS ${SELVANE_JDK_HOME}/bin NO_DEFAULT_PATH)

if(NOT SELVANE_JNI_INCLUDE OR NOT SELVANE_JNI_MD_INCLUDE OR NOT SELVANE_JVM_LIBRARY OR NOT SELVANE_JAVAC)
  message(WARNING "JDK not found under ${SELVANE_JDK_HOME}: the Java bridge is built without a Java VM")
  return()
endif()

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
