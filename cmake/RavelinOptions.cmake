# Build options shared by every target of the project: language level,
# warnings (as errors) and the optional sanitizer build.
add_library(ravelin_options INTERFACE)
target_compile_features(ravelin_options INTERFACE cxx_std_20)
target_compile_options(ravelin_options INTERFACE
  -Wall -Wextra -Wpedantic -Werror
  -Wshadow -Wold-style-cast -Wnon-virtual-dtor -Woverloaded-virtual
  -Wsuggest-override -Wcast-qual -Wformat=2 -Wimplicit-fallthrough
  -Wnull-dereference -Wundef)
target_compile_definitions(ravelin_options INTERFACE
  QT_DISABLE_DEPRECATED_BEFORE=0x060400
  QT_NO_KEYWORDS
  QT_NO_URL_CAST_FROM_STRING
  QT_USE_QSTRINGBUILDER)
if(RAVELIN_SANITIZE)
  target_compile_options(ravelin_options INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(ravelin_options INTERFACE -fsanitize=address,undefined)
endif()
# The fuzzing build (scripts/fuzz): every library instrumented for libFuzzer's
# coverage and the sanitizers; the harnesses link the fuzzer's main.
if(RAVELIN_FUZZ)
  target_compile_options(ravelin_options INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(ravelin_options INTERFACE -fsanitize=address,undefined)
endif()
