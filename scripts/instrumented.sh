# The instrumented stages of test.sh; sourced after scripts/setup.sh.
#   apiduel_sanitize [CTEST ARGS...]  AddressSanitizer + UndefinedBehaviorSanitizer
#                                     over the unit and end-to-end tests (build-asan),
#                                     ThreadSanitizer over the unit tests and the
#                                     end-to-end tests labelled "workers", whose
#                                     runs start worker threads (build-tsan).
#   apiduel_fuzz                      every libFuzzer target of tests/fuzz for
#                                     $APIDUEL_FUZZ_SECONDS (45) each (build-asan).
# Each uses clang and its own build directory; any sanitizer report, crash or
# failed test fails the stage.

APIDUEL_SUPPRESSIONS="$APIDUEL_ROOT/tests/sanitizers"
# One AddressSanitizer build for the tests and the fuzz targets: the fuzz
# stage then compiles only the targets' own sources. The fuzzers' coverage
# instrumentation is on in the tests' program too, where it changes nothing
# but speed.
APIDUEL_ASAN_SETTINGS=(-DAPIDUEL_SANITIZE=address,undefined -DAPIDUEL_FUZZ=ON)

# apiduel_build_instrumented DIR TARGET CMAKE_ARGS...
apiduel_build_instrumented() {
    local dir="$1" target="$2"
    shift 2
    local log
    log=$(mktemp)
    # Configured every time, so that a directory made by the other stage, or
    # by an older checkout, gets these settings too (a quick no-op otherwise).
    # -O1 and line tables only: the reports keep their files and lines, and
    # the build takes far less time than with full debug information.
    if ! CXX=clang++ CC=clang cmake -S "$APIDUEL_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
            -DBUILD_TESTING=ON -DAPIDUEL_BENCHMARKS=OFF "$@" >"$log" 2>&1; then
        cat "$log" >&2; rm -f "$log"; echo "apiduel: configuring $dir failed" >&2; return 1
    fi
    if ! cmake --build "$dir" --target "$target" >"$log" 2>&1; then
        cat "$log" >&2; rm -f "$log"; echo "apiduel: building $dir failed" >&2; return 1
    fi
    rm -f "$log"
}

# The driver libraries the program loads and unloads again: the Mesa OpenGL
# driver, lavapipe and the validation layer, colon-separated.
apiduel_driver_libraries() {
    local libraries=() json library
    for library in /usr/lib/*/dri/swrast_dri.so; do
        [ -f "$library" ] && libraries+=("$library")
    done
    # Mesa's EGL too: libglvnd opens it for an EGL context (-egl, Wayland)
    # and closes it at exit, after which what it keeps is reported as leaked
    # from an unknown module.
    for json in /usr/share/vulkan/icd.d/lvp_icd.*.json /usr/share/vulkan/explicit_layer.d/VkLayer_khronos_validation.json \
        /usr/share/glvnd/egl_vendor.d/*_mesa.json; do
        [ -f "$json" ] || continue
        library=$(sed -n 's/.*"library_path" *: *"\([^"]*\)".*/\1/p' "$json")
        # A bare name is the library the dynamic linker's cache gives for it,
        # as the Vulkan loader's dlopen will find it: another package may keep
        # a copy of its own under /usr/lib (Chromium ships a newer validation
        # layer), which must not be the one kept loaded.
        [ "${library#/}" = "$library" ] &&
            library=$(/sbin/ldconfig -p | awk -v name="$library" '$1 == name { print $NF; exit }')
        [ -f "$library" ] && libraries+=("$library")
    done
    local IFS=:
    echo "${libraries[*]}"
}

apiduel_sanitize() {
    local start=$SECONDS status=0

    echo "== AddressSanitizer + UndefinedBehaviorSanitizer: build-asan" >&2
    apiduel_build_instrumented "$APIDUEL_ROOT/build-asan" all "${APIDUEL_ASAN_SETTINGS[@]}"
    ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1" \
    UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
    LSAN_OPTIONS="suppressions=$APIDUEL_SUPPRESSIONS/lsan.supp:print_suppressions=0" \
    APIDUEL_E2E_PRELOAD="$APIDUEL_ROOT/build-asan/tests/libapiduel_keep_loaded.so" \
    APIDUEL_KEEP_LOADED="$(apiduel_driver_libraries)" \
        ctest --test-dir "$APIDUEL_ROOT/build-asan" --resource-spec-file "$APIDUEL_ROOT/build-asan/xservers.json" \
            --output-on-failure -j2 -LE uninstrumented "$@" || status=1

    echo "== ThreadSanitizer: build-tsan" >&2
    apiduel_build_instrumented "$APIDUEL_ROOT/build-tsan" all -DAPIDUEL_SANITIZE=thread
    # Without address randomisation: TSan's fixed memory layout then fits
    # whatever randomisation the kernel is configured with.
    local tsan=(env TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$APIDUEL_SUPPRESSIONS/tsan.supp"
                APIDUEL_E2E_PRELOAD="$APIDUEL_ROOT/build-tsan/tests/libapiduel_keep_loaded.so"
                APIDUEL_KEEP_LOADED="$(apiduel_driver_libraries)"
                setarch "$(uname -m)" -R)
    # The unit tests and the end-to-end runs with worker threads, in one
    # ctest run so that two tests run at a time throughout.
    "${tsan[@]}" ctest --test-dir "$APIDUEL_ROOT/build-tsan" \
        --resource-spec-file "$APIDUEL_ROOT/build-tsan/xservers.json" --output-on-failure -j2 -L "^(unit|workers)$" \
        -LE uninstrumented "$@" || status=1

    echo "== sanitizer stage: $((SECONDS - start)) s" >&2
    return $status
}

apiduel_fuzz() {
    local start=$SECONDS status=0 seconds="${APIDUEL_FUZZ_SECONDS:-45}" dir="$APIDUEL_ROOT/build-asan" target
    echo "== libFuzzer targets: build-asan, $seconds s each" >&2
    apiduel_build_instrumented "$dir" apiduel_fuzzers "${APIDUEL_ASAN_SETTINGS[@]}"
    for target in "$APIDUEL_ROOT"/tests/fuzz/corpus/*/; do
        target=$(basename "$target")
        # New inputs go to the build directory; the seeds in the repository
        # stay as they are. Seeds made by the build (seeds/) come too.
        mkdir -p "$dir/corpus/$target" "$dir/artifacts"
        local seeds=("$APIDUEL_ROOT/tests/fuzz/corpus/$target")
        [ -d "$dir/tests/fuzz/seeds/$target" ] && seeds+=("$dir/tests/fuzz/seeds/$target")
        if ASAN_OPTIONS="halt_on_error=1:detect_leaks=1" UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
            "$dir/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 \
                -artifact_prefix="$dir/artifacts/$target-" "$dir/corpus/$target" \
                "${seeds[@]}" >"$dir/fuzz_$target.log" 2>&1; then
            echo "fuzz_$target: $(grep -E '^stat::number_of_executed_units' "$dir/fuzz_$target.log" | sed 's/.*: *//') inputs, no failure" >&2
        else
            status=1
            tail -n 60 "$dir/fuzz_$target.log" >&2
            echo "fuzz_$target FAILED; the input is in $dir/artifacts/" >&2
        fi
    done
    echo "== fuzz stage: $((SECONDS - start)) s" >&2
    return $status
}
