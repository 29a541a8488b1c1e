# The install layout, which the build tree mirrors (bin/, lib/, share/ under
# the build directory): the engine finds App and its assets relative to the
# executable. Included by the engine, App and the host.
set(TANDREL_APP_LIBRARY_DIR "lib/tandrel_studio")
set(TANDREL_ASSETS_DIR "share/tandrel_studio/assets")
