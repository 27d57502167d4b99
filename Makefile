# The two commands of the README, each doing all of its own set-up:
#   make run   builds build/setup.exe and runs it under Wine
#   make test  builds and runs every test
# and `make bench` for the extraction benchmark.
BUILD ?= build
JOBS ?= $(shell nproc)
# The maker's browser to embed in build/setup.exe: an archive (make PAYLOAD=/path/browser.zip)
# or a folder that the build packs (make PAYLOAD=/path/OrvikBrowser/); empty: the stand-in browser. The tests always use installers of their own with the
# stand-in, whatever setup.exe carries.
PAYLOAD ?=
payload_path := $(if $(PAYLOAD),$(abspath $(PAYLOAD)))

.PHONY: all deps configure build run test bench sign clean

all: build

deps:
	@tools/install-deps.sh
	@tools/build-deps.sh $(abspath $(BUILD))/deps

# Configured again whenever the payload setting differs from the one in the cache,
# so that an earlier PAYLOAD does not linger.
configure: deps
	@if [ -n "$(PAYLOAD)" ] && [ ! -f "$(payload_path)" ] && [ ! -d "$(payload_path)" ]; then \
	  echo "make: PAYLOAD=$(PAYLOAD): no such archive file or folder" >&2; exit 2; fi
	@if [ ! -f $(BUILD)/CMakeCache.txt ] || \
	   [ "$$(sed -n 's/^ORVIK_PAYLOAD_ARCHIVE:FILEPATH=//p' $(BUILD)/CMakeCache.txt)" != "$(payload_path)" ]; then \
	  cmake -S . -B $(BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release \
	    -DORVIK_PAYLOAD_ARCHIVE="$(payload_path)" >/dev/null; fi

build: configure
	cmake --build $(BUILD) -j$(JOBS)

# The installer alone, none of the test programs.
run: configure
	cmake --build $(BUILD) --target setup -j$(JOBS)
	tools/run.sh $(BUILD)

test: build
	tools/with-wine.sh ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)

bench: build
	cmake --build $(BUILD) --target unzip_bench startup_bench bare_window install_bench setup_clocked -j$(JOBS)
	tools/with-wine.sh tools/bench.sh $(BUILD)

# Signs build/setup.exe in place: make sign SIGN_CERT=cert.pem SIGN_KEY=key.pem
# [SIGN_PASS_FILE=file] [SIGN_CA_FILE=roots.pem] [SIGN_TIMESTAMP_URL=url
# [SIGN_TSA_CA_FILE=roots.pem] | SIGN_NO_TIMESTAMP=1]; a key in a token:
# SIGN_KEY='pkcs11:token=T;object=K' SIGN_PKCS11_MODULE=module.so SIGN_PIN_FILE=file.
sign: build
	SIGN_CERT="$(SIGN_CERT)" SIGN_KEY="$(SIGN_KEY)" SIGN_PASS_FILE="$(SIGN_PASS_FILE)" \
	  SIGN_PKCS11_MODULE="$(SIGN_PKCS11_MODULE)" SIGN_PIN_FILE="$(SIGN_PIN_FILE)" \
	  SIGN_CA_FILE="$(SIGN_CA_FILE)" SIGN_TIMESTAMP_URL="$(SIGN_TIMESTAMP_URL)" \
	  SIGN_TSA_CA_FILE="$(SIGN_TSA_CA_FILE)" SIGN_NO_TIMESTAMP="$(SIGN_NO_TIMESTAMP)" tools/sign.sh $(BUILD)/setup.exe

clean:
	rm -rf $(BUILD)
