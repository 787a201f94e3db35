# SPDX-License-Identifier: GPL-3.0-or-later
# Quillet: `make run` builds and starts it; `make test` builds and runs every test.
BUILD ?= build

.PHONY: run test deps configure build bench package clean

deps:
	scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

# The program only: tests and benchmarks are built by the targets that run them.
build: configure
	cmake --build $(BUILD)

run: build
	$(BUILD)/bin/quillet

test: build
	cmake --build $(BUILD) --target tests
	e2e/session.sh scripts/run-tests $(BUILD)

bench: build
	cmake --build $(BUILD) --target benchmarks
	scripts/run-benchmarks $(BUILD)

# The Debian package and the per-user archive, in $(BUILD)/packages.
package: build
	scripts/make-packages $(BUILD)

clean:
	rm -rf $(BUILD) web/dist
