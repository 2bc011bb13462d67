# Front door of the project: every target installs what it needs first. The build folders
# are those of CMakePresets.json (build/<preset>).
JOBS ?= $(shell nproc)
# Every build of the package preset sees the changelog's newest date as SOURCE_DATE_EPOCH
# (unless the caller sets one): the resource compiler records it as the time of each
# picture it builds in, and the packages give it to each file, so that the builds of one
# commit give the same bytes whichever target built them first.
CHANGELOG_DATE = $(shell sed -n 's/^ -- .*>  //p' packaging/changelog | head -n 1)
run desktop package: export SOURCE_DATE_EPOCH ?= $(shell date -u -d '$(CHANGELOG_DATE)' +%s)

# An install tree (bin/ beside conf/, log/, report/ and help/), so that the service's
# default install folder ".." (seen from bin/) is this folder.
RUN_DIR := build/run
# The same for the desktop program.
DESKTOP_DIR := build/desktop-run

.PHONY: deps test test-optimised test-tsan bench run desktop package package-check clean

deps:
	@scripts/install-deps

# AddressSanitizer and UndefinedBehaviorSanitizer, Debug.
test: deps
	cmake --preset test
	cmake --build --preset test -j $(JOBS)
	ctest --preset test -j $(JOBS)

# The same tests on the optimised build (RelWithDebInfo).
test-optimised: deps
	cmake --preset optimised
	cmake --build --preset optimised -j $(JOBS)
	ctest --preset optimised -j $(JOBS)

# The same tests with ThreadSanitizer.
test-tsan: deps
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan -j $(JOBS)

bench: deps
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS)
	@scripts/run-benchmarks build/bench

run: deps
	cmake --preset package
	cmake --build --preset package -j $(JOBS)
	cmake --install build/package --prefix $(RUN_DIR)
	cd $(RUN_DIR)/bin && exec ./TallyvaneService

# Build Tallyvane, install it into $(DESKTOP_DIR) and start it from there (needs a display;
# close its window to end it).
desktop: deps
	cmake --preset package
	cmake --build --preset package -j $(JOBS)
	cmake --install build/package --prefix $(DESKTOP_DIR)
	cd $(DESKTOP_DIR)/bin && exec ./Tallyvane

# build/package/tallyvane-common_<version>_all.deb, tallyvane-agent_<version>_<arch>.deb and
# tallyvane-desktop_<version>_<arch>.deb, installing under /opt/tallyvane (cmake/package.cmake).
# PACKAGE_DIR=<folder> builds them in another folder. Two builds of one commit give the same
# bytes: the files' times are SOURCE_DATE_EPOCH (above), their modes do not depend on the
# caller's umask, and no folder path reaches the programs.
PACKAGE_DIR ?= build/package
package: deps
	umask 022 && \
	  cmake --preset package -B $(PACKAGE_DIR) && \
	  cmake --build $(PACKAGE_DIR) -j $(JOBS) && \
	  rm -f $(PACKAGE_DIR)/*.deb && \
	  cd $(PACKAGE_DIR) && cpack -G DEB

# Builds the three packages twice and compares them, runs lintian, installs the desktop
# program alone (no agent, no service), then the agent; checks the unit's exposure, the
# working folders' modes, a unit left by /INSTALL, the upgrade from 3.3.0 and the manual
# page; purges and lists what is left (scripts/package-check). Changes the machine: CI does
# not run it.
package-check: deps
	@JOBS=$(JOBS) scripts/package-check

clean:
	rm -rf build
