# The two commands of the README, each doing all of its own set-up:
#   make run   builds build/setup.exe and runs it under Wine
#   make test  builds and runs every test
# and `make bench` for the extraction benchmark.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps configure build run test bench clean

all: build

deps:
	@tools/install-deps.sh
	@tools/build-deps.sh $(abspath $(BUILD))/deps

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null

configure: deps $(BUILD)/CMakeCache.txt

build: configure
	cmake --build $(BUILD) -j$(JOBS)

run: build
	tools/run.sh $(BUILD)

test: build
	tools/with-wine.sh ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)

bench: build
	cmake --build $(BUILD) --target unzip_bench -j$(JOBS)
	tools/with-wine.sh tools/bench.sh $(BUILD)

clean:
	rm -rf $(BUILD)
