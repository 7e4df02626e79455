# Nearly all of a file's compile time goes to the headers it shares with its neighbours (Asio, Beast,
# nlohmann-json, GoogleTest): parsing them and generating their inline templates again for every file.
# A batch of files of one target compiles as one translation unit, which does that once per batch.
# Files of one batch share one scope: two files of the same target must not define helpers of the same
# name, not even in anonymous namespaces or as static functions. Third-party code keeps its own files.
if(KESTRION_UNITY_BUILD)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE 8 CACHE STRING "Files per unity batch")
endif()
