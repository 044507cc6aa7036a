"""poolsim.World against the program: the same run gives the same files, whether in one call, in
several, or continued from a save; and what the World shows of a run is what the program records."""

import io
import json
import os
import signal
import subprocess
import threading

import numpy as np
import pandas as pd
import pytest

from conftest import REPO
from poolsim.programs import find_program

import poolsim

DATA = REPO / "data"
CLOCK = "2000-01-01 00:00:00"
SEED = 5
CYCLES = 1600
# Execution errors often and the bank on: a run that mutates, banks and names within its cycles.
SETTINGS = {"errorRate": 500, "banker": 1}
SAVES = (".sv1", ".sv2", ".sv3", ".svx")


@pytest.fixture(scope="session")
def program():
    """The poolsim program of this build (the conftest's fixture is named as this module is)."""
    return find_program("poolsim")


def run_program(program, directory, *arguments):
    done = subprocess.run([program, "--display=none", "--quiet", f"--clock={CLOCK}", *arguments], cwd=directory,
                          capture_output=True, text=True, check=False)
    assert done.returncode == 0, done.stderr
    return done


def program_directory(path):
    path.mkdir()
    for name in ("Cell.1", "Cell.2", "helix.img"):
        (path / name).write_bytes((DATA / name).read_bytes())
    return path


@pytest.fixture(scope="module")
def program_run(tmp_path_factory, program):
    """The run made by the program: its saves, bank, stats and abundance after CYCLES cycles."""
    directory = program_directory(tmp_path_factory.mktemp("program") / "run")
    sets = [f"--set={name}={value}" for name, value in SETTINGS.items()]
    run_program(program, directory, f"--cycles={CYCLES}", f"--seed={SEED}", *sets, "--save=end",
                "--stats=stats.csv", "--stats-every=100", "--abundance=abundance.csv")
    return directory


def assert_same_run(directory, base, program_run, program_base="end"):
    for suffix in SAVES:
        ours, theirs = (directory / (base + suffix)).read_bytes(), (program_run / (program_base + suffix)).read_bytes()
        assert ours == theirs, f"{base}{suffix} differs from the program's {program_base}{suffix}"
    ours = sorted(p.relative_to(directory) for p in (directory / "BANK").rglob("*"))
    assert ours == sorted(p.relative_to(program_run) for p in (program_run / "BANK").rglob("*"))
    for path in ours:
        if (directory / path).is_file():
            assert (directory / path).read_bytes() == (program_run / path).read_bytes(), path


def new_world():
    return poolsim.World(DATA, seed=SEED, clock=CLOCK, settings=SETTINGS)


# One run, made in one call, in three calls, or saved half-way and continued from the save (the
# checkpoint keeps what the three files leave out); each must end in the program's very files.
@pytest.mark.parametrize("how", ["one call", "three calls", "from the save"])
def test_a_world_makes_the_programs_run(tmp_path, monkeypatch, program_run, how):
    monkeypatch.chdir(tmp_path)  # the bank is written beside the run, as poolsim writes it
    world = new_world()
    if how == "one call":
        world.run(CYCLES)
    elif how == "three calls":
        for cycles in (1, CYCLES // 2 - 1, CYCLES - CYCLES // 2):
            world.run(cycles)
    else:
        world.run(CYCLES // 2)
        world.save("half")
        del world
        world = poolsim.World.load("half", clock=CLOCK)
        world.run(CYCLES - CYCLES // 2)
    assert world.cycle == CYCLES
    world.save("end")
    assert_same_run(tmp_path, "end", program_run)


def test_the_stats_and_the_census_are_the_programs_records(tmp_path, monkeypatch, program_run):
    monkeypatch.chdir(tmp_path)
    world = new_world()
    stats, abundance = world.run(CYCLES, stats_every=100, abundance=True)
    expected = pd.read_csv(program_run / "stats.csv")
    pd.testing.assert_frame_equal(stats, expected)
    expected_rows = pd.read_csv(program_run / "abundance.csv", dtype={"genotype": str, "parent": str},
                                keep_default_na=False)
    pd.testing.assert_frame_equal(abundance, expected_rows)
    last = expected_rows[expected_rows["cycle"] == CYCLES].reset_index(drop=True)
    census = world.census()
    assert list(census["genotype"]) == list(last["genotype"])
    assert list(census["count"]) == list(last["count"])
    assert list(census["parent"]) == list(last["parent"])
    # Banked genotypes go by the bank's names, the rest by their keys.
    assert any(len(name) == 7 for name in census["genotype"]) and any("-" in name for name in census["genotype"])
    assert census["count"].sum() == len(world.cells())


def test_the_pool_is_a_read_only_view_and_the_cells_read_it(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    world = new_world()
    pool = world.pool
    assert pool.dtype == np.uint16 and pool.shape == (32000,)
    assert not pool.flags.writeable and not pool.flags.owndata
    with pytest.raises(ValueError):
        pool[0] = 1
    before = pool.copy()
    world.run(300)
    # The same view shows the pool as it is now: no copy was taken.
    assert not np.array_equal(before, pool)
    assert np.shares_memory(pool, world.pool)
    cells = world.cells()
    assert list(cells.columns) == ["slot", "start", "length", "ip", "ax", "bx", "cx", "dx", "age", "daughter_start",
                                   "daughter_length", "genotype", "color"]
    assert cells["slot"].is_unique and cells["color"].between(1, 7).all()
    for row in cells.head(20).itertuples():
        genome = world.genome(row.slot)
        assert len(genome) == row.length
        assert list(genome.words) == list(pool[row.start:row.start + row.length])
    del world
    assert pool.sum() >= 0  # the view keeps its World alive


def test_the_pool_map_has_the_screens_colours():
    world = poolsim.World(DATA, seed=1)
    colours = world.map_colours()
    assert colours.shape == (128, 250)
    length = len(poolsim.Genome.read(DATA / "Cell.1"))
    # Cell.1 is strain colour 1 (blue): its two ends bright, the words between it dark.
    row = colours[0]
    assert row[0] == row[length - 1] == 9 and set(row[1:length - 1]) == {1}
    assert row[length] == 0
    image = world.map_image()
    assert image.shape == (128, 250, 3) and tuple(image[0, 1]) == (0x00, 0x00, 0xAA)


def test_inject_puts_a_genome_where_asked_or_where_the_allocator_finds_room():
    world = poolsim.World(DATA, seed=1)
    genome = poolsim.Genome.read(DATA / "Cell.1")
    slot = world.inject(genome, address=10000)
    cell = world.cells().set_index("slot").loc[slot]
    assert (cell.start, cell.length, cell.ip) == (10000, len(genome), 10000)
    assert (cell.ax, cell.bx, cell.cx, cell.dx) == (len(genome), len(genome) - 1, len(genome), 10012)
    assert world.inject(genome) not in (None, slot)
    with pytest.raises(ValueError, match="overlap the cell in slot 1"):
        world.inject(genome, address=5)
    with pytest.raises(ValueError, match="fits at 0 to"):
        world.inject(genome, address=31990)
    with pytest.raises(ValueError, match="under 3 words"):
        world.inject(poolsim.Genome([0, 0]))
    world.run(200)
    assert world.population > 3


SETTING_FAULTS = [
    ({"errorRate": 40000}, ValueError, 'errorRate takes a whole number from 0 to 32767, not "40000"'),
    ({"banker": 2}, ValueError, 'banker takes 0 or 1, not "2"'),
    ({"geneBankName": "../x"}, ValueError, "geneBankName takes 1 to 8 letters"),
    ({"errorRat": 1}, ValueError, 'no setting is called "errorRat"; the names are: reaperThreshold'),
    ({"errorRate": 1.5}, ValueError, "errorRate takes a whole number or text"),
]


@pytest.mark.parametrize("settings, error, message", SETTING_FAULTS)
def test_a_setting_poolsim_refuses_is_refused_with_its_message(settings, error, message):
    with pytest.raises(error, match=message.replace("(", r"\(").replace(".", r"\.")):
        poolsim.World(DATA, settings=settings)


def test_every_setting_of_the_table_holds_its_bounds_and_default():
    table = poolsim.settings_table()
    fresh = poolsim.World(DATA, seed=1).settings
    assert [s["name"] for s in table] == list(fresh)
    for setting in table:
        assert fresh[setting["name"]] == setting["default"], setting["name"]
        if setting["kind"] == "text":
            continue
        for value in (setting["least"], setting["most"]):
            assert poolsim.World(DATA, settings={setting["name"]: value}).settings[setting["name"]] == value
        for value in (setting["least"] - 1, setting["most"] + 1):
            with pytest.raises(ValueError, match=f"{setting['name']} takes"):
                poolsim.World(DATA, settings={setting["name"]: value})


def test_the_programs_settings_table_is_the_modules(program):
    done = subprocess.run([program, "--settings-json"], capture_output=True, text=True, check=True)
    from poolsim import _engine
    assert json.loads(done.stdout) == json.loads(_engine.settings_table_json())
    errorRate = next(s for s in json.loads(done.stdout)["settings"] if s["name"] == "errorRate")
    assert errorRate == {"name": "errorRate", "kind": "integer", "widthBits": 16, "least": 0, "most": 32767,
                         "default": 2500, "saveLine": 4}


def test_bad_files_raise_the_exceptions_of_their_fault(tmp_path):
    damaged = tmp_path / "damaged"
    for suffix in (".sv1", ".sv2", ".sv3"):
        (tmp_path / ("damaged" + suffix)).write_bytes(b"\x00" * 10)
    cases = [
        (lambda: poolsim.World(tmp_path / "nowhere"), FileNotFoundError, "no initial cells found"),
        (lambda: poolsim.World.load(tmp_path / "nosave"), FileNotFoundError, "files missing"),
        (lambda: poolsim.World.load(damaged), poolsim.FormatError, "Cannot load"),
        (lambda: poolsim.World(DATA, clock="yesterday"), ValueError, 'clock needs "YYYY-MM-DD HH:MM:SS"'),
        (lambda: poolsim.World(DATA).genome(0), IndexError, "slots are 1 to 2048"),
        (lambda: poolsim.World(DATA).genome(7), ValueError, "slot 7 holds no live cell"),
        (lambda: poolsim.World(DATA).run(-1), ValueError, "cycles must be 0 or more"),
        (lambda: poolsim.World(DATA).run(2**31), ValueError, "would pass 2147483647"),
    ]
    for call, error, message in cases:
        with pytest.raises(error, match=message):
            call()
    world = poolsim.World(DATA, seed=1)
    with pytest.raises(OSError) as raised:
        world.save(tmp_path / "no" / "such" / "dir" / "run")
    assert raised.value.errno is not None and "run" in str(raised.value)
    world.run(10)
    assert world.cycle == 10


def test_ctrl_c_stops_at_the_end_of_a_cycle_and_the_world_goes_on(tmp_path, monkeypatch, program):
    monkeypatch.chdir(tmp_path)
    world = poolsim.World(DATA, seed=SEED, clock=CLOCK)
    calls = []

    def interrupt(done, total):
        calls.append(done)
        os.kill(os.getpid(), signal.SIGINT)

    with pytest.raises(KeyboardInterrupt, match="stopped at the end of cycle"):
        world.run(2**31 - 1, progress=interrupt)
    stopped = world.cycle
    assert 0 < stopped < 2**31 - 1 and len(calls) == 1
    # Python's own handler is back.
    assert signal.getsignal(signal.SIGINT) is signal.default_int_handler
    world.run(100)
    world.save("after")
    directory = program_directory(tmp_path / "program")
    run_program(program, directory, f"--cycles={stopped + 100}", f"--seed={SEED}", "--save=end")
    for suffix in SAVES:
        assert (tmp_path / ("after" + suffix)).read_bytes() == (directory / ("end" + suffix)).read_bytes(), suffix


def test_the_run_releases_the_gil(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    world = new_world()
    refused = []
    started = threading.Event()

    def run():
        started.set()
        world.run(20000)

    runner = threading.Thread(target=run)
    runner.start()
    started.wait()
    # Only while the GIL is released can this thread run during the run, and find the world busy.
    while runner.is_alive():
        try:
            world.cycle
        except RuntimeError as error:
            refused.append(str(error))
    runner.join()
    assert refused and "the world is running" in refused[0]
    assert world.cycle == 20000


def test_progress_is_told_and_its_exception_stops_the_run():
    world = poolsim.World(DATA, seed=1)
    seen = []
    world.run(300, progress=lambda done, total: seen.append((done, total)))
    assert seen[-1] == (300, 300)

    def fail(done, total):
        raise ZeroDivisionError("from progress")

    with pytest.raises(ZeroDivisionError, match="from progress"):
        world.run(2**31 - 1 - world.cycle, progress=fail)
    cycle = world.cycle
    world.run(5)
    assert world.cycle == cycle + 5


def test_text_progress_goes_to_standard_error(capsys):
    poolsim.World(DATA, seed=1).run(50, progress=True)
    assert "cycle 50 of 50 (100%)" in capsys.readouterr().err


def test_the_stats_frame_reads_as_the_csv_does():
    world = poolsim.World(DATA, seed=1)
    stats = world.run(200, stats_every=50)
    assert list(stats["cycle"]) == [50, 100, 150, 200]
    assert stats.equals(pd.read_csv(io.StringIO(stats.to_csv(index=False))))
    # No cycles, no rows, the same columns.
    assert list(world.run(0, stats_every=50).columns) == list(stats.columns)


def test_a_pool_that_dies_out_ends_the_run_with_a_warning():
    # With no words allowed, the reaper takes every cell.
    world = poolsim.World(DATA, seed=1, settings={"reaperThreshold": 0})
    with pytest.warns(RuntimeWarning, match="the pool died out at cycle"):
        world.run(100)
    assert world.population == 0 and 0 < world.cycle < 100 and world.cells().empty
