# make run    builds what the game needs (not the tests and benchmarks) and starts it
# make test   builds what is missing and runs the whole test suite
# make run-server  builds and starts the dedicated game server
# make bench  builds and runs the benchmarks
# PRESET=debug, PRESET=asan or PRESET=tsan selects another build (default: release with assertions on).

PRESET ?= release
BUILD_DIR := build/$(PRESET)
JOBS ?= $(shell nproc)
ARGS ?=
# The thread sanitizer ignores races inside uninstrumented system libraries listed in this file.
ifeq ($(PRESET),tsan)
export TSAN_OPTIONS ?= suppressions=$(CURDIR)/Tools/Tsan/suppressions.txt
endif
# The leak checker likewise for the few leaks inside system libraries listed in this file.
ifeq ($(PRESET),asan)
export LSAN_OPTIONS ?= suppressions=$(CURDIR)/Tools/Asan/lsan-suppressions.txt:print_suppressions=0
endif
# make run starts at the main menu; make run ARGS="VQMap=CrashTest VQCar=Falco" goes straight to a drive.

PACKAGES := cmake ninja-build g++ ccache pkg-config \
	libgtest-dev libgmock-dev libbenchmark-dev \
	nlohmann-json3-dev libfmt-dev libtbb-dev libtinygltf-dev libbullet-dev \
	libsdl2-dev libepoxy-dev libfreetype-dev libharfbuzz-dev libpng-dev libsecret-1-dev libssl-dev \
	libcurl4-openssl-dev libhiredis-dev redis-server \
	xvfb xauth libgl1-mesa-dri libegl-mesa0 fonts-dejavu-core imagemagick

.PHONY: run run-server test bench deps configure build clean

deps:
	@bash cmake/EnsurePackages.sh $(PACKAGES)

configure: deps
	@test -f $(BUILD_DIR)/build.ninja || cmake --preset $(PRESET)

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	@ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

run: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target Blechballett
	@$(BUILD_DIR)/bin/Blechballett $(ARGS)

# The dedicated server on port 47010 (password from VQ_SERVER_PASSWORD); ARGS replace the defaults.
run-server: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target BlechballettServer
	@$(BUILD_DIR)/bin/BlechballettServer $(if $(ARGS),$(ARGS),--port 47010 --map CrashTest)

bench: build
	@$(BUILD_DIR)/bin/BlechballettBenchmarks $(ARGS)

clean:
	@rm -rf $(BUILD_DIR)
