# Front door of the project: every target installs what it needs first.
JOBS ?= $(shell nproc)
TEST_DIR  := build/test
BENCH_DIR := build/bench

.PHONY: deps test bench clean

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

clean:
	rm -rf build
