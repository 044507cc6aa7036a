"""The package carries the compiled module poolsim._engine, which setuptools cannot see in the
metadata of pyproject.toml: without this the wheel would claim to suit any interpreter."""
from setuptools import setup
from setuptools.dist import Distribution


class CompiledDistribution(Distribution):
    def has_ext_modules(self):
        return True


setup(distclass=CompiledDistribution)
