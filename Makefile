# Thin wrappers around CMake and CTest; see README.md.
BUILD      ?= build
SAN_BUILD  ?= build-sanitize
TSAN_BUILD ?= build-thread
TIDY_BUILD ?= build-tidy
FUZZ_BUILD ?= build-fuzz
WERROR     ?= OFF
JOBS       ?= $(shell nproc)
# Tests spend much of their time waiting on servers, sockets and LibreOffice: twice as many as cores.
TEST_JOBS  ?= $(shell echo $$(( $$(nproc) * 2 )))
PORT       ?= 8080
PREFIX     ?= /usr/local
UNITDIR    ?= /etc/systemd/system
# CI installs the packages once and passes NO_DEPS=1 to the steps after.
DEPS       := $(if $(NO_DEPS),,deps)
# 1: skip the checks of written files by other readers (LibreOffice, openpyxl), run in another build.
SKIP_INDEPENDENT_READERS ?=

.PHONY: deps build run install install-built test test-sanitize test-thread tidy fuzz bench-http bench-read bench-write bench-file-info clean

deps:
	scripts/install-deps

build: $(DEPS)
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DTABULON_WERROR=$(WERROR)
	cmake --build $(BUILD) -j $(JOBS)

run: build
	PORT=$(PORT) ./$(BUILD)/tabulon

# The binary to $(PREFIX)/bin and the unit to $(UNITDIR), which systemd reads whatever the prefix;
# the unit names the binary where it went. DESTDIR stages both elsewhere (a package, a test).
install: build
	$(MAKE) --no-print-directory install-built

# install without building: the binary must be in $(BUILD) already.
install-built:
	test -x $(BUILD)/tabulon || { echo "no $(BUILD)/tabulon: run make install" >&2; exit 1; }
	install -D -m 0755 $(BUILD)/tabulon $(DESTDIR)$(PREFIX)/bin/tabulon
	install -d $(DESTDIR)$(UNITDIR)
	sed 's|^ExecStart=/usr/local/bin/tabulon$$|ExecStart=$(PREFIX)/bin/tabulon|' deploy/tabulon@.service \
	  > $(DESTDIR)$(UNITDIR)/tabulon@.service
	chmod 0644 $(DESTDIR)$(UNITDIR)/tabulon@.service

test: build
	TABULON_SKIP_INDEPENDENT_READERS=$(SKIP_INDEPENDENT_READERS) ctest --test-dir $(BUILD) --output-on-failure -j $(TEST_JOBS)

test-sanitize: $(DEPS)
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTABULON_SANITIZE=ON -DTABULON_WERROR=$(WERROR)
	cmake --build $(SAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(SAN_BUILD) --output-on-failure -j $(TEST_JOBS)

# The unit tests, the fuzz corpora and the API tests marked concurrency, under ThreadSanitizer.
test-thread: $(DEPS)
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTABULON_SANITIZE_THREAD=ON -DTABULON_WERROR=$(WERROR)
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	ctest --test-dir $(TSAN_BUILD) --output-on-failure -j $(TEST_JOBS)

# clang-tidy over src/ with the checks of .clang-tidy; needs only the compile commands of a
# configured clang build (clang-tidy is clang, and finds GCC's headers as clang does).
tidy: $(DEPS)
	cmake -S . -B $(TIDY_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	run-clang-tidy -quiet -j $(JOBS) -p $(TIDY_BUILD) '$(CURDIR)/src/.*\.cpp$$'

fuzz: $(DEPS)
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
	rm -rf $(BUILD) $(SAN_BUILD) $(TSAN_BUILD) $(TIDY_BUILD) $(FUZZ_BUILD)
