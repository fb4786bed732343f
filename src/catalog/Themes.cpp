/*
 * Turns a theme id into a theme object and builds the set of simulation objects that the themes'
 * views read. One static catalog offers both as functions: the first picks a maker through a
 * switch, the second allocates a fresh set from a random source. A set lends out the addresses of
 * its members, so views that are given the same set work on the same simulation state.
 */
#include "catalog/Themes.h"

#include "dock/GlassTheme.h"
#include "simulations/AsciiTheme.h"
#include "simulations/LavaTheme.h"
#include "simulations/PetsTheme.h"
#include "simulations/PopcornTheme.h"
#include "simulations/RocksTheme.h"
#include "simulations/WaterSimulation.h"
#include "simulations/WaterTheme.h"
#include "themes/AuroraTheme.h"
#include "themes/BalloonTheme.h"
#include "themes/BrutalTheme.h"
#include "themes/ClotheslineTheme.h"
#include "themes/FPSTheme.h"
#include "themes/FartTheme.h"
#include "themes/GlitterTheme.h"
#include "themes/LiveFire.h"
#include "themes/ParticleField.h"
#include "themes/RPGTheme.h"
#include "themes/Y2KTheme.h"

namespace {

// Dispatches on the id alone and passes the full inputs on to the chosen maker. Without a default
// case, a compiler that warns about unhandled enumerators can point out a new id.
std::shared_ptr<const DockTheme> makeTheme(const ThemeInputs& in)
{
    switch (in.id) {
    case DockThemeID::glitter:
        return GlitterTheme::make(in);
    case DockThemeID::water:
        return WaterTheme::make(in);
    case DockThemeID::rocks:
        return RocksTheme::make(in);
    case DockThemeID::ascii:
        return AsciiTheme::make(in);
    case DockThemeID::aurora:
        return AuroraTheme::make(in);
    case DockThemeID::brutal:
        return BrutalTheme::make(in);
    case DockThemeID::y2k:
        return Y2KTheme::make(in);
    case DockThemeID::rpg:
        return RPGTheme::make(in);
    case DockThemeID::fps:
    case DockThemeID::liveFire:
        return FPSTheme::make(in); // liveFire is the armed one
    case DockThemeID::popcorn:
        return PopcornTheme::make(in);
    case DockThemeID::dogs:
        return DogsTheme::make(in);
    case DockThemeID::cats:
        return CatsTheme::make(in);
    case DockThemeID::balloon:
        return BalloonTheme::make(in);
    case DockThemeID::clothesline:
        return ClotheslineTheme::make(in);
    case DockThemeID::lava:
        return LavaTheme::make(in);
    case DockThemeID::fart:
        return FartTheme::make(in);
    case DockThemeID::glass:
        break;
    }
    // Reached for glass and for a value that matches no case, so an unmatched id still gives a
    // theme.
    return std::make_shared<GlassTheme>();
}

// One of each, whatever theme is shown, so switching colour sets or options
// keeps them; a new theme id makes a new set.
class SimulationObjects final : public ThemeSimulations {
public:
    explicit SimulationObjects(ui::Random& random)
        : water(random)
        , ascii(random)
        , physics(random)
        , shots(random)
        , popcorn(random)
        , dogs(random)
        , particles(random)
        , lava(random)
    {
    }

    // The environment is given pointers, not copies, so this object must outlive the use of what
    // is returned.
    ui::Environment provide(const ui::Environment& env) const override
    {
        return env.withObject<WaterSimulation>(&water)
            .withObject<AsciiRipples>(&ascii)
            .withObject<PhysicsWorld>(&physics)
            .withObject<ShotEffects>(&shots)
            .withObject<PopcornSimulation>(&popcorn)
            .withObject<PetPack>(&dogs)
            .withObject<ParticleField>(&particles)
            .withObject<LavaFlow>(&lava);
    }

    // Mutable so that the const provide() can hand out non-const pointers to the simulations.
    mutable WaterSimulation water;
    mutable AsciiRipples ascii;
    mutable PhysicsWorld physics;
    mutable ShotEffects shots;
    mutable PopcornSimulation popcorn;
    mutable PetPack dogs;
    mutable ParticleField particles;
    mutable LavaFlow lava;
};

} // namespace

const ThemeCatalog& themeCatalog()
{
    // A local static is built once, on the first call, so callers may keep the returned reference.
    static const ThemeCatalog catalog { makeTheme, [](ui::Random& random) -> std::shared_ptr<ThemeSimulations> {
                                           return std::make_shared<SimulationObjects>(random);
                                       } };
    return catalog;
}
