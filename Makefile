# Front door of the project: every target installs what it needs first.
JOBS ?= $(shell nproc)
TEST_DIR  := build/test
BENCH_DIR := build/bench
RUN_BUILD := build/run-build
# An install-shaped folder: bin/ beside conf/, log/ and report/, so that the service's
# default install folder ".." (seen from bin/) is this folder.
RUN_DIR   := build/run

.PHONY: deps test bench run clean

deps:
	@scripts/install-deps

test: deps
	cmake -S . -B $(TEST_DIR) -DCMAKE_BUILD_TYPE=Debug -DTALLYVANE_SANITIZE=ON -DTALLYVANE_TESTS=ON
	cmake --build $(TEST_DIR) -j $(JOBS)
	cd $(TEST_DIR) && ctest --output-on-failure -j $(JOBS)

bench: deps
	cmake -S . -B $(BENCH_DIR) -DCMAKE_BUILD_TYPE=Release -DTALLYVANE_TESTS=OFF -DTALLYVANE_BENCH=ON
	cmake --build $(BENCH_DIR) -j $(JOBS)
	@scripts/run-benchmarks $(BENCH_DIR)

run: deps
	cmake -S . -B $(RUN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALLYVANE_TESTS=OFF
	cmake --build $(RUN_BUILD) -j $(JOBS) --target TallyvaneService
	mkdir -p $(RUN_DIR)/bin $(RUN_DIR)/conf $(RUN_DIR)/log $(RUN_DIR)/report
	mkdir -p $(RUN_DIR)/report/images && cp assets/images/styles.css assets/images/logo.gif $(RUN_DIR)/report/images/
	cp $(RUN_BUILD)/service/TallyvaneService $(RUN_DIR)/bin/TallyvaneService
	cd $(RUN_DIR)/bin && exec ./TallyvaneService

clean:
	rm -rf build
