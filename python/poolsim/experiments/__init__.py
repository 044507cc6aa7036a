"""Experiments with poolsim: parameter sweeps run on Dask, and the standard figures of a run."""
