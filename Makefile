# Nokkura - the three commands. Each installs what is missing first.
BUILD ?= build
NPROC := $(shell nproc 2>/dev/null || echo 2)

.PHONY: all deps build run test bench clean

all: build

deps:
	@scripts/install-deps

build: deps
	@[ -f $(BUILD)/build.ninja ] || cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	@cmake --build $(BUILD) -j $(NPROC)

# The help text lies in doc/; the program looks for it in the folder it starts in.
run: build
	cd doc && exec ../$(BUILD)/nokkura

test: build
	@scripts/run-tests $(BUILD)

bench: build
	@scripts/run-bench $(BUILD)

clean:
	rm -rf $(BUILD)
