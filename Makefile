# Thin wrappers around CMake and CTest; see README.md.
BUILD      ?= build
SAN_BUILD  ?= build-sanitize
FUZZ_BUILD ?= build-fuzz
JOBS       ?= $(shell nproc)
PORT       ?= 8080

.PHONY: deps build run test test-sanitize fuzz bench-http bench-read bench-write bench-file-info clean

deps:
	scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

run: build
	PORT=$(PORT) ./$(BUILD)/tabulon

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-sanitize: deps
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTABULON_SANITIZE=ON
	cmake --build $(SAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(SAN_BUILD) --output-on-failure -j $(JOBS)

fuzz: deps
	CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTABULON_FUZZ=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

bench-http: build
	bench/http/run

bench-read: build
	bench/read/run

bench-write: build
	bench/write/run

bench-file-info: build
	bench/file-info/run

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(FUZZ_BUILD)
