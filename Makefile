# Two commands do all set-up: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# The app's libraries compile a few sources to a file (KIRRO_UNITY_BUILD): a
# cold build of them took three times as long without. A build configured by
# hand keeps one file per compile, for short rebuilds while editing.
CMAKE_FLAGS += -DKIRRO_UNITY_BUILD=ON
# CI runs `make sanitize-logic` right after `make test`. There the plain build
# makes the tests without widgets sanitized at once (cmake/KirroSanitize.cmake),
# so CI compiles them once; a developer's `make test` keeps them plain.
ifeq ($(CI),true)
CMAKE_FLAGS += -DKIRRO_WERROR=ON -DKIRRO_LINE_TABLES=ON
SANITIZE_LOGIC_TESTS ?= ON
else
SANITIZE_LOGIC_TESTS ?= OFF
endif

.PHONY: deps configure build test run server bench clean sanitize sanitize-logic sanitize-thread

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DKIRRO_SANITIZE_LOGIC_TESTS=$(SANITIZE_LOGIC_TESTS) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# CTEST_ARGS narrows the run, e.g. CTEST_ARGS="-L '^logic$$'".
CTEST_ARGS ?=
test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600 $(CTEST_ARGS)

run: build
	@$(BUILD)/Kirro.app/Contents/MacOS/kirro

# The sync server on 127.0.0.1:8787 with its SQLite file in the XDG data
# folder; `KIRRO_SERVER_URL=http://127.0.0.1:8787 make run` points the app at it.
SERVER_LISTEN ?= 127.0.0.1:8787
server: configure
	@cmake --build $(BUILD) -j $(JOBS) --target kirro-server
	@data="$${XDG_DATA_HOME:-$$HOME/.local/share}/kirro-server"; mkdir -p "$$data"; \
	  echo "make server: serving on http://$(SERVER_LISTEN), data in $$data/kirro-server.db"; \
	  exec $(BUILD)/kirro-server serve --listen $(SERVER_LISTEN) --db "sqlite:$$data/kirro-server.db"

bench: configure
	@cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	@for b in $(BUILD)/bench/bench_*; do if [ -f "$$b" ] && [ -x "$$b" ]; then KIRRO_ASSETS=$(CURDIR)/assets "$$b" || exit 1; fi; done

# The suite built with AddressSanitizer and UndefinedBehaviorSanitizer; any
# report fails its test. The test programs carry these options compiled in
# (cmake/KirroSanitize.cmake); the environment gives them to the other
# programs the tests start.
SAN_BUILD ?= build-sanitize
SAN_ENV = ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1 \
  LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/sanitize/lsan.supp:print_suppressions=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
SAN_TESTS ?=
sanitize: deps
	@cmake -S . -B $(SAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIRRO_SANITIZE=address,undefined \
	  -DKIRRO_BENCH=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(SAN_BUILD) -j $(JOBS)
	@cd $(SAN_BUILD) && $(SAN_ENV) ctest --output-on-failure -j $(JOBS) --timeout 1200 $(SAN_TESTS)

# The tests without widgets under AddressSanitizer + UBSan, over a sanitized
# copy of the logic library: what CI runs. With the logic tests of $(BUILD)
# sanitized already (CI, after `make test`) this builds nothing and runs them
# there; otherwise in a folder of its own.
SAN_LOGIC_BUILD ?= $(if $(filter ON,$(SANITIZE_LOGIC_TESTS)),$(BUILD),build-sanitize-logic)
sanitize-logic: deps
	@cmake -S . -B $(SAN_LOGIC_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DKIRRO_SANITIZE_LOGIC_TESTS=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(SAN_LOGIC_BUILD) -j $(JOBS) --target kirro_logic_tests
	@cd $(SAN_LOGIC_BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 1200 -L '^logic$$'

# ThreadSanitizer over the parts that run threads: photo workers, font
# registration, keychain, sync and avatars. The sync convergence run takes a
# few seeds: each is many times slower under ThreadSanitizer, and the threads
# it exercises are the same in every seed.
TSAN_BUILD ?= build-tsan
TSAN_SYNC_SEEDS ?= 8
TSAN_TESTS ?= -R "^test_(onboarding_photo|kit|kit_avatar|platform_keychain|sync_[a-z]+|host_icloud_folder|shell_app_start|food_estimate)[.@]"
sanitize-thread: deps
	@cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIRRO_SANITIZE=thread \
	  -DKIRRO_BENCH=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(TSAN_BUILD) -j $(JOBS)
	@cd $(TSAN_BUILD) && KIRRO_SYNC_SEEDS=$(TSAN_SYNC_SEEDS) TSAN_OPTIONS=suppressions=$(CURDIR)/scripts/sanitize/tsan.supp:halt_on_error=1:second_deadlock_stack=1 \
	  ctest --output-on-failure -j $(JOBS) --timeout 1200 $(TSAN_TESTS)

clean:
	@rm -rf $(BUILD) $(SAN_BUILD) build-sanitize-logic $(TSAN_BUILD)
