# The Windows build (cross-built with mingw-w64): Allegro is the static
# library built by windows/build.sh into CAR_WINDOWS_PREFIX, which writes no
# pkg-config file, so its link line is given here. It provides the same
# target name as the Linux build's pkg-config module.
find_path(ALLEGRO_INCLUDE_DIR allegro.h REQUIRED)
find_library(ALLEGRO_LIBRARY alleg REQUIRED)

add_library(PkgConfig::ALLEGRO INTERFACE IMPORTED)
target_include_directories(PkgConfig::ALLEGRO INTERFACE ${ALLEGRO_INCLUDE_DIR})
target_compile_definitions(PkgConfig::ALLEGRO INTERFACE ALLEGRO_STATICLINK)
target_link_libraries(PkgConfig::ALLEGRO INTERFACE ${ALLEGRO_LIBRARY}
  kernel32 user32 gdi32 comdlg32 ole32 dinput ddraw dxguid winmm dsound)

# One self-contained exe: the C++ runtime and the threads library linked in,
# so it imports only system DLLs.
add_link_options(-static -static-libgcc -static-libstdc++)

# Allegro 4.4 was written for 32-bit Windows: in places it casts pointers
# through long, which is 32 bits on 64-bit Windows. Without high-entropy
# address randomisation the heap stays in the low 4 GB, as the library
# expects (see the README on why this build is 64-bit).
add_link_options(-Wl,--disable-high-entropy-va)

# The motion model's sin and cos on Windows are computed in quad precision
# (see src/car/trig.h).
link_libraries(quadmath)
