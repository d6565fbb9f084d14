# The front door: `make demo` and `make test` do all the set-up on a fresh Debian machine;
# `make install` puts the programs and their manual pages under PREFIX (and DESTDIR).
BUILD      ?= build
BENCH      ?= build-bench
RELEASE    ?= build-release
JOBS       ?= $(shell nproc)
# Tests run two a processor: most poll tests spend their time in the dial's and the session's real
# pauses, not on the processor.
TEST_JOBS  ?= $(shell echo $$(( $$(nproc) * 2 )))
PREFIX     ?= /usr/local
# Where `make demo` lays out its point; it stays there after the demo.
DEMO_POINT ?= $(BUILD)/demo-point
# Debian packages the build and the tests need; only missing ones are installed.
PACKAGES   := g++ cmake make libgtest-dev libgmock-dev libncurses-dev zip unzip lrzsz tmux socat time bc man-db
# What `make install` may have put under PREFIX.
PROGRAMS   := MVToss MVRead MVReIdx MVLink MVPack MVPoll MVConfig

# The build's own sub-makes keep quiet about the directories they enter and leave.
MAKEFLAGS  += --no-print-directory

.PHONY: all deps build test demo demo-net bench install uninstall clean

all: build

deps:
	@missing=""; for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  SUDO=; [ "$$(id -u)" -eq 0 ] || SUDO=sudo; \
	  $$SUDO apt-get update -q && DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -q $$missing; \
	fi

build: deps
	cmake -S . -B $(BUILD) -DMVMSG_SANITIZE=ON >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

# The tests that pass are counted in the summary, not listed; a failure shows with its output.
test: build
	@cd $(BUILD) && { ctest --output-on-failure -j $(TEST_JOBS); echo $$? >ctest.status; } | \
	  grep --line-buffered -Ev '^ +Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed +[0-9.]+ sec$$'; \
	  exit $$(cat ctest.status)

demo: build
	@bash demo/run-demo.sh $(BUILD)/bin $(DEMO_POINT)

# The same demo with the boss on 127.0.0.1, called through MVPoll's network modem.
demo-net: build
	@DEMO_MODEM=tcp bash demo/run-demo.sh $(BUILD)/bin $(DEMO_POINT)

bench: deps
	cmake -S . -B $(BENCH) -DMVMSG_SANITIZE=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(BENCH) -j $(JOBS)
	@for b in bench/*.sh; do echo "== $$b"; bash $$b $(BENCH)/bin || exit 1; done

# A Release build without sanitizers and without the tests, in its own folder.
install: deps
	cmake -S . -B $(RELEASE) -DMVMSG_SANITIZE=OFF -DMVMSG_TESTS=OFF -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	cmake --build $(RELEASE) -j $(JOBS)
	DESTDIR="$(DESTDIR)" cmake --install $(RELEASE) --prefix $(PREFIX)

uninstall:
	rm -f $(addprefix $(DESTDIR)$(PREFIX)/bin/,$(PROGRAMS)) \
	  $(addprefix $(DESTDIR)$(PREFIX)/share/man/man1/,$(addsuffix .1,$(PROGRAMS))) \
	  $(DESTDIR)$(PREFIX)/share/man/man5/mvmsg.5

clean:
	rm -rf $(BUILD) $(BENCH) $(RELEASE)
