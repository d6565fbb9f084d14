# The front door: `make demo` and `make test` do all the set-up on a fresh Debian machine.
BUILD      ?= build
BENCH      ?= build-bench
JOBS       ?= $(shell nproc)
# Debian packages the build and the tests need; only missing ones are installed.
PACKAGES   := g++ cmake make libgtest-dev libgmock-dev libncurses-dev zip unzip lrzsz tmux socat time bc

.PHONY: all deps build test demo bench clean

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

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

demo: build
	@bash demo/run-demo.sh $(BUILD)/bin

bench: deps
	cmake -S . -B $(BENCH) -DMVMSG_SANITIZE=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(BENCH) -j $(JOBS)
	@for b in bench/*.sh; do echo "== $$b"; bash $$b $(BENCH)/bin || exit 1; done

clean:
	rm -rf $(BUILD) $(BENCH)
