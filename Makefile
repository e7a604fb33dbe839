# make run   — install what is missing, build, start Orvalix
# make test  — install what is missing, build, run every suite
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: setup configure build run test clean

setup:
	@scripts/setup.sh

configure: setup
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/orvalix

test: build
	cd $(BUILD) && ctest --output-on-failure -j 4 --timeout 900

clean:
	rm -rf $(BUILD)
