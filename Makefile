# Quillet: `make run` builds and starts it; `make test` builds and runs every test.
BUILD ?= build

.PHONY: run test deps build bench clean

deps:
	scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD)

run: build
	$(BUILD)/bin/quillet

test: build
	e2e/session.sh scripts/run-tests $(BUILD)

bench: build
	scripts/run-benchmarks $(BUILD)

clean:
	rm -rf $(BUILD) web/dist
