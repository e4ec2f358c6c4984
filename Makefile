# Nokkura - the commands. run, test and bench install what is missing first.
BUILD ?= build
PACKAGE_BUILD ?= build-package
NPROC := $(shell nproc 2>/dev/null || echo 2)
# Where make install puts the program; the package always installs under /usr.
PREFIX ?= /usr/local

.PHONY: all deps build run test crash-states bench install uninstall package clean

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

# Every state a crash during a save can leave, on both save paths, checked after the
# next open (make test tries every state of the small cases and a seeded sample of the
# large ones).
crash-states: build
	@cmake --build $(BUILD) --target crash-states

bench: build
	@scripts/run-bench $(BUILD)

# The program alone, installed under PREFIX. What was installed is kept in
# $(BUILD)/installed-files.txt (cmake's own list is rewritten by every install, the
# tests' too), which make uninstall removes again with the program's own folders.
# The build is configured for PREFIX first: the manual page names the folders there.
install: build
	@cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	@cmake --build $(BUILD) -j $(NPROC)
	cmake --install $(BUILD)
	cp $(BUILD)/install_manifest.txt $(BUILD)/installed-files.txt

uninstall:
	@[ -f $(BUILD)/installed-files.txt ] || { echo "nothing installed from $(BUILD)"; exit 1; }
	xargs -d '\n' rm -f -- <$(BUILD)/installed-files.txt
	xargs -d '\n' -n 1 dirname <$(BUILD)/installed-files.txt | grep '/nokkura$$' | sort -u | xargs -r -d '\n' rmdir --
	rm -f $(BUILD)/installed-files.txt

# The Debian package, from a build of the program alone (no tests): it needs only the
# compiler, CMake, Ninja, Qt's development files and the xxhash header, plus dpkg-dev for
# the dependencies.
# Debian's flags come from dpkg-buildflags, with every hardening feature on.
package: export DEB_BUILD_MAINT_OPTIONS = hardening=+all
package:
	CXXFLAGS="$$(dpkg-buildflags --get CXXFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
	  LDFLAGS="$$(dpkg-buildflags --get LDFLAGS)" \
	  cmake -S . -B $(PACKAGE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=None -DBUILD_TESTING=OFF -DCMAKE_INSTALL_PREFIX=/usr
	cmake --build $(PACKAGE_BUILD) -j $(NPROC)
	cd $(PACKAGE_BUILD) && cpack -G DEB
	@echo "package: $$(ls $(PACKAGE_BUILD)/nokkura_*.deb)"

clean:
	rm -rf $(BUILD) $(PACKAGE_BUILD)
