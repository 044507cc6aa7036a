"""poolsim.Genome, poolsim.lab and poolsim.bank against poollab: the same genome read from every
form, and the same verdict, trace and family tree as the program's."""

import io
import json
import os
import subprocess

import pandas as pd
import pytest

from conftest import REPO
from poolsim.programs import find_program

import poolsim

DATA = REPO / "data"
FIXTURES = REPO / "tests" / "fixtures"


@pytest.fixture(scope="module")
def lab():
    return find_program("poollab")


def poollab(program, *arguments, cwd=None):
    done = subprocess.run([program, *map(str, arguments)], capture_output=True, text=True, check=False, cwd=cwd)
    assert done.returncode == 0, done.stderr
    return done.stdout


@pytest.fixture(scope="module")
def banked_run(tmp_path_factory):
    """A run with a bank of a few dozen genotypes, saved: every form a genome comes in."""
    directory = tmp_path_factory.mktemp("banked")
    here = os.getcwd()
    os.chdir(directory)
    try:
        world = poolsim.World(DATA, seed=3, clock="2000-01-01 00:00:00", settings={"banker": 1, "errorRate": 300})
        world.run(3000)
        world.save("run")
        slot = int(world.cells()["slot"].iloc[0])
    finally:
        os.chdir(here)
    return directory, slot


def test_a_genome_reads_the_same_in_every_form_as_poollab_shows_it(lab, banked_run):
    directory, slot = banked_run
    listing = json.loads(poollab(lab, "show", "--json", "--bank", "BANK", cwd=directory))
    assert len(listing) > 5 and [g["length"] for g in listing] == sorted(g["length"] for g in listing)
    forms = [DATA / "Cell.1", directory / listing[0]["argument"], f"{directory / 'run'}@{slot}"]
    shown = json.loads(poollab(lab, "show", "--json", *forms))
    for form, expected in zip(forms, shown):
        genome = poolsim.Genome.read(form)
        assert list(genome.words) == expected["words"]
        assert genome.mnemonics == expected["mnemonics"]
        assert (genome.name, genome.length) == (expected["name"], expected["length"])
    assert [genome["kind"] for genome in shown] == ["genomeText", "genotypeFile", "savedCell"]
    assert shown[1]["bankName"] == listing[0]["bankName"] == poolsim.Genome.read(forms[1]).name
    assert poolsim.Genome.read(forms[1]).header["parent"] == shown[1]["header"]["parent"]
    assert poolsim.Genome.read(forms[2]).cell["slot"] == slot
    # A name of the bank is its file there, by the bank's own rule.
    name = listing[0]["bankName"]
    assert json.loads(poollab(lab, "show", "--json", "--bank", "BANK", name, cwd=directory))[0]["words"] == \
        listing[0]["words"]
    assert poolsim.bank.path("BANK", name) == listing[0]["argument"]
    assert poolsim.bank.path("BANK", "0023-1a2b3c4d") is None


def test_the_lab_test_has_poollabs_fields_and_verdict(lab):
    for genome, host in [(DATA / "Cell.1", None), (DATA / "Cell.2", DATA / "Cell.1")]:
        arguments = ["test", genome, "--json", "--cycles", 2000] + (["--host", host] if host else [])
        expected = poolsim.lab.test_result_of_json(poollab(lab, *arguments))
        result = poolsim.lab.test(genome, host=host, cycles=2000)
        assert result == expected
    assert poolsim.lab.test(DATA / "Cell.1", cycles=2000).verdict == "replicator"
    assert result.verdict == "parasite" and result.alone.breeds_true is False and result.with_host.breeds_true
    assert result.alone.daughter_lengths == {} or all(isinstance(k, int) for k in result.alone.daughter_lengths)


def test_the_trace_is_poollabs_line_for_line(lab):
    steps = poolsim.lab.trace(DATA / "Cell.2", steps=400, host=DATA / "Cell.1")
    lines = poollab(lab, "trace", DATA / "Cell.2", "--host", DATA / "Cell.1", "--steps", 400).splitlines()[1:]
    assert len(steps) == len(lines) == 400
    for row, line in zip(steps.itertuples(), lines):
        fields = line.split()
        assert [str(row.cycle), str(row.slot), str(row.ip), str(row.offset), f"{row.word:04X}", row.mnemonic] == \
            fields[:6]
        assert [row.ax, row.bx, row.cx, row.dx, row.sp] == [int(f) for f in fields[6:11]]
    # The parasite runs the host's code: its copy loop lies outside its own areas.
    assert steps["outside"].any() and (steps.loc[steps["outside"], "foreign_slot"] > 0).any()


def test_the_phylogeny_is_poollabs_alife_table(lab, banked_run):
    directory, _ = banked_run
    bank = directory / "BANK"
    tree = poolsim.bank.phylogeny(bank, ancestors=[DATA / "Cell.1", DATA / "Cell.2"])
    text = poollab(lab, "phylogeny", bank, "--ancestor", DATA / "Cell.1", "--ancestor", DATA / "Cell.2")
    expected = pd.read_csv(io.StringIO(text), keep_default_na=False, dtype=str)
    assert list(tree.columns) == list(expected.columns)
    assert tree.astype(str).replace("<NA>", "").equals(expected)
    assert tree["mutations"].dtype == "Int64" and tree["mutations"].notna().any()
    # The loaded ancestors stand at the roots; every other node is a file of the bank.
    ancestors = tree["name"].str.endswith("---")
    assert (tree.loc[ancestors, "ancestor_list"] == "[none]").all()
    assert sorted(poolsim.bank.genotypes(bank)["name"]) == sorted(tree.loc[~ancestors, "name"])


def test_bad_genomes_and_banks_raise_the_exceptions_of_their_fault(tmp_path):
    damaged = tmp_path / "G0017.AAC"
    damaged.write_bytes((FIXTURES / "G0017.AAC").read_bytes()[:-3])
    empty = tmp_path / "empty"
    empty.write_text("")
    (tmp_path / "BANK").mkdir()
    cases = [
        (lambda: poolsim.Genome.read(tmp_path / "nothing"), FileNotFoundError, "no such file"),
        (lambda: poolsim.Genome.read(damaged), poolsim.FormatError, "G0017.AAC"),
        (lambda: poolsim.Genome.read(empty), poolsim.FormatError, "the file is empty"),
        (lambda: poolsim.Genome.read(f"{tmp_path}/run@9999"), ValueError, "slot 1..2048"),
        (lambda: poolsim.Genome([1, 70000]), ValueError, "0 to 65535"),
        (lambda: poolsim.lab.test(tmp_path / "nothing"), FileNotFoundError, "no such file"),
        (lambda: poolsim.lab.test(DATA / "Cell.1", cycles=0), ValueError, "cycles must be"),
        (lambda: poolsim.bank.phylogeny(tmp_path / "BANK"), poolsim.FormatError, "no genotype files"),
        (lambda: poolsim.bank.phylogeny(tmp_path / "NOBANK"), FileNotFoundError, "NOBANK"),
    ]
    for call, error, message in cases:
        with pytest.raises(error, match=message):
            call()


def test_a_genome_text_with_a_line_that_is_no_mnemonic_warns(tmp_path):
    text = tmp_path / "genome"
    text.write_text("NOP\nNOPE\nNOP\n")
    with pytest.warns(UserWarning, match="NOPE"):
        genome = poolsim.Genome.read(text)
    assert genome.mnemonics == ["NOP", "NOP"]
